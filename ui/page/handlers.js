// Markup names its handlers as data-on="event:method(arg);event:method(arg)",
// with no argument, a quoted text, `this` (the element) or `this.value`.
// They are bound here by delegation, so the page needs no inline script.
const HANDLER_PATTERN = /^\s*([a-z]+)\s*:\s*([A-Za-z_$][\w$]*)\s*\(\s*(.*?)\s*\)\s*$/;
const DELEGATED_EVENTS = ['click', 'change', 'input', 'focusout'];

function parseHandlers(spec) {
  const handlers = [];
  String(spec).split(';').forEach((part) => {
    const match = HANDLER_PATTERN.exec(part);
    if (match) handlers.push({ event: match[1], method: match[2], arg: match[3] });
  });
  return handlers;
}

function handlerArgs(arg, element) {
  if (arg === '') return [];
  if (arg === 'this') return [element];
  if (arg === 'this.value') return [element.value];
  const quoted = /^'([^']*)'$/.exec(arg);
  return quoted ? [quoted[1]] : [];
}

export function bindDeclarativeHandlers(target) {
  const cache = new WeakMap();
  const handlersOf = (el) => {
    if (!cache.has(el)) cache.set(el, parseHandlers(el.getAttribute('data-on')));
    return cache.get(el);
  };
  DELEGATED_EVENTS.forEach((type) => {
    document.addEventListener(type, (event) => {
      let el = event.target instanceof Element ? event.target.closest('[data-on]') : null;
      while (el) {
        const handler = handlersOf(el).find((h) => h.event === type);
        if (handler) {
          const method = target[handler.method];
          if (typeof method === 'function') {
            Promise.resolve()
              .then(() => method.apply(target, handlerArgs(handler.arg, el)))
              .catch((err) => console.error('Handler ' + handler.method + ' failed:', err));
          }
          return;
        }
        el = el.parentElement ? el.parentElement.closest('[data-on]') : null;
      }
    });
  });
}
