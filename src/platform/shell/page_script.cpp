/*
 * Builds the JavaScript that links a web page to the shell, as text for the web view to run. A
 * fixed template holds placeholders such as @TOKEN@, which page_interface_script fills with quoted
 * literals. In the page, the result posts requests as JSON text and turns the reply envelope into
 * a promise that resolves with `value` or rejects with `error`. Events go the other way:
 * event_script yields a call to the emit function that the first script installed, and emit passes
 * the payload to the functions subscribed through `on`. Without the message handler the first
 * script installs nothing.
 */
#include "platform/shell/page_script.h"

#include <nlohmann/json.hpp>

namespace vorlux::platform::shell {

namespace {

// Kept small: the page sees exactly five members on `vorluxShell`.
constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  if (window.vorluxShell) return;
  const handler = window.webkit && window.webkit.messageHandlers &&
                  window.webkit.messageHandlers[@HANDLER@];
  if (!handler) return;
  const previewBase = @ORIGIN@ + '/' + @TOKEN@;
  const post = (message) =>
    handler.postMessage(JSON.stringify(message)).then((text) => {
      const envelope = JSON.parse(text);
      if (envelope.ok) return envelope.value;
      return Promise.reject(envelope.error);
    });
@LISTENERS@
  Object.defineProperty(window, @EMIT@, { value: emit });
  const encodePath = (path) => String(path).split('/').map(encodeURIComponent).join('/');
  const shell = {
    call: (name, args) => post({ kind: 'call', name, args: args === undefined ? {} : args }),
    fileUrl: (path) => {
      const p = String(path);
      return previewBase + (p.startsWith('/') ? '' : '/') + encodePath(p);
    },
    openDialog: (options) => post({ kind: 'dialog', options: options === undefined ? null : options }),
    on,
    openLink: (url) => post({ kind: 'link', url: String(url) }),
  };
  Object.defineProperty(window, 'vorluxShell', { value: Object.freeze(shell), enumerable: true });
  window.close = () => { post({ kind: 'close' }).catch(() => {}); };
  const qualifies = (href) => /^(https?:\/\/|mailto:|tel:)/.test(href);
  const listen = () => {
    document.body.addEventListener('click', (event) => {
      let el = event.target;
      while (el && !(el instanceof HTMLAnchorElement)) el = el.parentElement;
      if (!el) return;
      const href = el.getAttribute('href') || '';
      if (href !== '' && qualifies(href) && el.target === '_blank') {
        event.preventDefault();
        post({ kind: 'link', url: href }).catch((err) => console.error(err));
      }
    });
  };
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', listen);
  } else {
    listen();
  }
})();
)JS";

// Shared by every form of the page interface: the event listeners, `emit`
// delivering one event, and `on` subscribing (it returns the unsubscribe).
constexpr std::string_view kListeners = R"JS(  const listeners = new Map();
  const emit = (event, payload) => {
    const set = listeners.get(event);
    if (!set) return;
    for (const fn of Array.from(set)) {
      try { fn(payload); } catch (err) { console.error(err); }
    }
  };
  const on = (event, fn) => {
    if (typeof fn !== 'function') throw new TypeError('vorluxShell.on needs a function');
    const key = String(event);
    if (!listeners.has(key)) listeners.set(key, new Set());
    const entry = (payload) => fn(payload);
    listeners.get(key).add(entry);
    return () => { const set = listeners.get(key); if (set) set.delete(entry); };
  };)JS";

}  // namespace

std::string_view page_listener_script() { return kListeners; }

namespace {

// The search resumes behind the inserted text, so a replacement that itself contains `from` is not
// expanded again. `from` must not be empty: an empty string matches at every position and the loop
// would not end.
void replace_all(std::string& s, std::string_view from, const std::string& to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

// Dumping the text as a JSON string adds the quotes and escapes quotes, backslashes and control
// characters, which is why the placeholders stand unquoted in the template. The dump throws when
// the text is not valid UTF-8.
std::string js_string(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

}  // namespace

std::string page_interface_script(std::string_view preview_origin, std::string_view token) {
  std::string s(kScript);
  replace_all(s, "@LISTENERS@", std::string(kListeners));
  replace_all(s, "@HANDLER@", js_string(kMessageHandlerName));
  replace_all(s, "@ORIGIN@", js_string(preview_origin));
  replace_all(s, "@TOKEN@", js_string(token));
  replace_all(s, "@EMIT@", js_string(kEmitFunction));
  return s;
}

std::string event_script(std::string_view event, std::string_view payload_json) {
  std::string s = "window.";
  s += kEmitFunction;
  // The function is tested before the call because a page where the interface script returned
  // early has none; the event is then dropped without a script error.
  s += " && window.";
  s += kEmitFunction;
  // The event name is quoted here, but the payload is pasted in as it stands, so callers must pass
  // complete JSON text, for example "null" and not an empty string.
  s += "(" + js_string(event) + ", " + std::string(payload_json) + ");";
  return s;
}

}  // namespace vorlux::platform::shell
