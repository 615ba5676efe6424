// The program's version, written in this one place: the build reads it from
// here for the back end (the version the update check compares with and
// reports), so the page shows it before any check has answered.
export const APP_VERSION = '1.0.0';
