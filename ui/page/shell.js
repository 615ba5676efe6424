// The shell bridge: the back end and the window are reached only through the
// shell's page interface, window.vorluxShell (commands, dialogs, file URLs).

// Calls a member of the shell's page interface; a promise either way, which
// rejects with the error text.
export function shellInvoke(member, unavailable, ...args) {
  const shell = window.vorluxShell;
  if (!shell || typeof shell[member] !== 'function') return Promise.reject(unavailable);
  try {
    return Promise.resolve(shell[member](...args));
  } catch (err) {
    return Promise.reject(err);
  }
}

// Calls a back-end command through the shell.
export function shellCall(name, args) {
  return shellInvoke('call', 'Shell interface unavailable', name, args || {});
}

// The text of a failure as the command gave it.
export function errorText(err) {
  if (err instanceof Error) return err.message;
  return String(err);
}

// A dialog answer (nothing, one path or a list) as a list of paths.
export function toPathList(answer) {
  if (typeof answer === 'string') return answer === '' ? [] : [answer];
  if (Array.isArray(answer)) return answer.filter((p) => typeof p === 'string' && p !== '');
  return [];
}

// Dialog options without the keys that have no value.
export function dialogOptions(options) {
  const out = {};
  Object.entries(options).forEach(([key, value]) => {
    if (value !== undefined) out[key] = value;
  });
  return out;
}

export function openShellDialog(options) {
  return shellInvoke('openDialog', 'Shell dialogs unavailable', options);
}

export function fileUrlOf(path) {
  const shell = window.vorluxShell;
  return shell && typeof shell.fileUrl === 'function' ? shell.fileUrl(path) : path;
}
