// Small helpers shared by the areas of the page: numbers, paths and ids as
// the back end gives them, and the few DOM steps every area takes.

// Job ids as the back end makes them: a lower-case hyphenated UUID.
export const JOB_ID_PATTERN = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
export const EM_DASH = '\u2014';
export const UINT32_MAX = 4294967295;

export function isValidJobId(id) {
  return typeof id === 'string' && JOB_ID_PATTERN.test(id);
}

export function isNumber(value) {
  return typeof value === 'number' && Number.isFinite(value);
}

// Rounds to `decimals` places, halves up.
export function roundHalfUp(value, decimals) {
  const factor = Math.pow(10, decimals);
  return Math.round(value * factor) / factor;
}

// The last component of a path, split at both separators.
export function lastPathPart(path) {
  const text = String(path);
  const cut = Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\'));
  return cut >= 0 ? text.slice(cut + 1) : text;
}

// A class-name fragment made from outside text (a status name).
export function classToken(text) {
  return String(text).toLowerCase().replace(/[^a-z0-9_-]/g, '-');
}

// Rounds to the nearest integer, halves up.
export function roundHalf(value) {
  return Math.floor(value + 0.5);
}

export function clampInt(value, low, high) {
  return Math.min(Math.max(value, low), high);
}

// A whole number as the back end's unsigned 32-bit fields decode it.
export function toUint32(value) {
  return clampInt(Math.trunc(value), 0, UINT32_MAX);
}

export function sliderFraction(id, fallback) {
  const el = document.getElementById(id);
  const n = el ? parseInt(el.value, 10) : NaN;
  return Number.isNaN(n) ? fallback : n / 100;
}

// The extension the import filter reads: the text after the last "." of the
// last component (a name without "." is its own extension), lower-cased.
export function pathExtension(path) {
  const name = lastPathPart(path);
  const dot = name.lastIndexOf('.');
  return (dot >= 0 ? name.slice(dot + 1) : name).toLowerCase();
}

export function byId(id) {
  return document.getElementById(id);
}

export function makeElement(tag, className, text) {
  const el = document.createElement(tag);
  if (className) el.className = className;
  if (text !== undefined) el.textContent = text;
  return el;
}

// Sets an element's text, keeping its one text node when it has one.
export function setText(el, text) {
  const node = el.firstChild;
  if (node && node === el.lastChild && node.nodeType === Node.TEXT_NODE) node.data = text;
  else el.textContent = text;
}

// Whether two records hold the same fields with the same plain values.
export function sameRecord(a, b) {
  if (!a || !b) return false;
  const keys = Object.keys(b);
  if (Object.keys(a).length !== keys.length) return false;
  for (let i = 0; i < keys.length; i += 1) {
    const key = keys[i];
    const value = b[key];
    if (a[key] !== value || (value !== null && typeof value === 'object')) return false;
  }
  return true;
}
