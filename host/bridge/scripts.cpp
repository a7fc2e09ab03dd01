/*
 * Builds the JavaScript that links the page to the native side, by filling @NAME@ tokens in fixed
 * templates. The bridge script has to run before the link and drag strip scripts: they read
 * window.__talmerisBridge once at their start and do nothing if it is missing. From then on a
 * click or drag goes through invoke, which posts the call as JSON text and returns a promise for
 * the reply. In the other direction, event_script produces a snippet that calls the function the
 * bridge script defined, and that function runs the page's listeners.
 */
#include "bridge/scripts.h"

#include <nlohmann/json.hpp>

namespace talmeris::bridge {
namespace {

// A JSON string also serves as a JavaScript string literal, so dump supplies the quotes and the
// escapes. It throws if text is not valid UTF-8.
std::string js_string(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

// A second run in the same document returns early, so listeners already registered are kept.
// invoke sends {} when args is left out, and it rejects when args has no JSON form, such as a
// function; its own rejections carry plain text, not Error objects. listeners maps an event name
// to a Set, so a handler added twice runs once and one unlisten removes it. dispatch walks a copy
// of that Set, which lets a handler unsubscribe while it runs, and catches each handler's
// exception so that the remaining ones still run.
constexpr std::string_view kBridgeTemplate = R"js((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers[@CHANNEL@];
  if (!channel || window.__talmerisBridge) return;
  // Taken before any page script runs, so a page cannot intercept the key later. The key
  // never passes through anything a page can replace: the call's text starts with it as
  // plain text, and only the operation and its arguments go through JSON.stringify.
  const stringify = JSON.stringify;
  const head = @HEAD@;
  const post = channel.postMessage.bind(channel);
  const parse = JSON.parse;
  const reject = (reason) => Promise.reject(reason);
  const asText = (err) =>
    typeof err === 'string' ? err : err && typeof err.message === 'string' ? err.message : String(err);
  const listeners = new Map();

  const invoke = (op, args) => {
    let message;
    try {
      const text = stringify(args === undefined ? {} : args);
      if (typeof text !== 'string') throw new TypeError('not a JSON value');
      message = head + stringify(String(op)) + ',"args":' + text + '}';
    } catch (err) {
      return reject('the arguments of ' + op + ' cannot be sent: ' + asText(err));
    }
    let sent;
    try {
      sent = post(message);
    } catch (err) {
      return reject(asText(err));
    }
    return Promise.resolve(sent).then(
      (text) => (typeof text === 'string' ? parse(text) : text),
      (err) => reject(asText(err)),
    );
  };

  const listen = (event, handler) => {
    const name = String(event);
    if (typeof handler !== 'function') return reject('listen needs a handler function');
    let set = listeners.get(name);
    if (!set) listeners.set(name, (set = new Set()));
    set.add(handler);
    return Promise.resolve(() => {
      set.delete(handler);
    });
  };

  const dispatch = (event, payload) => {
    const set = listeners.get(String(event));
    if (!set) return;
    for (const handler of [...set]) {
      try {
        handler(payload);
      } catch (err) {
        console.error('[HCY] listener of ' + event + ' failed:', err);
      }
    }
  };

  const fixed = { writable: false, configurable: false, enumerable: false };
  Object.defineProperty(window, '__talmerisBridge', { ...fixed, value: Object.freeze({ invoke, listen }) });
  Object.defineProperty(window, @EVENT_FN@, { ...fixed, value: dispatch });
})();
)js";

// Both link scripts hand the address to the opener; the opener's scope decides.
constexpr std::string_view kOpenerLinkScript = R"js((() => {
  'use strict';
  const bridge = window.__talmerisBridge;
  if (!bridge) return;
  const protocols = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event.composedPath().find((node) => node instanceof HTMLAnchorElement);
    if (!anchor || !anchor.href) return;
    if (!(anchor.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try {
      url = new URL(anchor.href);
    } catch {
      return;
    }
    if (!protocols.includes(url.protocol)) return;
    event.preventDefault();
    bridge.invoke('opener.open_url', @OPEN_ARGS@(anchor, url.href)).catch((err) => console.warn('[HCY] open_url:', err));
  });
})();
)js";

// Runs at document start, when the body may not exist yet, hence the wait for DOMContentLoaded. It
// takes only target="_blank" links, while the opener script also takes ctrl and shift clicks. When
// both are present a link opens once: the click bubbles to body before window, and preventDefault
// here makes the opener's listener see defaultPrevented and leave.
constexpr std::string_view kShellLinkScript = R"js((() => {
  'use strict';
  const bridge = window.__talmerisBridge;
  if (!bridge) return;
  const prefixes = ['http://', 'https://', 'mailto:', 'tel:'];
  const attach = () => {
    document.body.addEventListener('click', (event) => {
      if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
      const anchor = event.composedPath().find((node) => node instanceof HTMLAnchorElement);
      if (!anchor || anchor.target !== '_blank') return;
      const href = anchor.href || '';
      if (!prefixes.some((prefix) => href.startsWith(prefix))) return;
      event.preventDefault();
      bridge.invoke('opener.open_url', @OPEN_ARGS@(anchor, href)).catch((err) => console.warn('[HCY] open_url:', err));
    });
  };
  if (document.body) attach();
  else document.addEventListener('DOMContentLoaded', attach, { once: true });
})();
)js";

// The arguments of open_url for a clicked anchor: links inside an element marked
// data-opener-scope (the medical notice's sources) name that scope.
constexpr std::string_view kOpenArgs = R"js(((anchor, url) => {
    const marked = anchor.closest('[data-opener-scope]');
    return marked ? { url, scope: marked.getAttribute('data-opener-scope') } : { url };
  }))js";

// The drag strip across the top of the window: a press there that moves a few pixels moves
// the window and a double click maximises it, unless it starts on one of the page's controls
// or the page handled it. Plain clicks always reach the page.
constexpr std::string_view kDragStripScript = R"js((() => {
  'use strict';
  const bridge = window.__talmerisBridge;
  if (!bridge) return;
  const STRIP = @STRIP@;
  const controls =
    'a,button,input,select,textarea,label,summary,video,audio,iframe,[contenteditable],[tabindex],[draggable="true"],' +
    '[role="button"],[role="link"],[role="tab"],[role="menuitem"],[role="option"],[role="switch"],[role="checkbox"],[role="slider"]';
  const onStrip = (event) =>
    event.button === 0 &&
    !event.defaultPrevented &&
    event.clientY >= 0 &&
    event.clientY < STRIP &&
    !(event.target instanceof Element && event.target.closest(controls));
  let press = null;
  window.addEventListener('mousedown', (event) => {
    press = event.detail === 1 && onStrip(event) ? { x: event.screenX, y: event.screenY } : null;
  });
  window.addEventListener('mouseup', () => {
    press = null;
  });
  window.addEventListener('mousemove', (event) => {
    if (!press) return;
    if (!(event.buttons & 1)) {
      press = null;
      return;
    }
    if (Math.abs(event.screenX - press.x) + Math.abs(event.screenY - press.y) < 4) return;
    press = null;
    bridge.invoke('window.start_dragging').catch(() => {});
  });
  window.addEventListener('dblclick', (event) => {
    if (onStrip(event)) bridge.invoke('window.internal_toggle_maximize').catch(() => {});
  });
})();
)js";

// The search resumes behind the inserted text, so a replacement that contains the token is not
// expanded again. from must not be empty, or the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

// kOpenArgs is an arrow function in parentheses, so the token followed by (anchor, href) becomes a
// call made on the spot.
std::string with_open_args(std::string_view script) {
  std::string out(script);
  replace_all(out, "@OPEN_ARGS@", kOpenArgs);
  return out;
}

}  // namespace

std::string bridge_script(std::string_view key) {
  std::string script(kBridgeTemplate);
  replace_all(script, "@CHANNEL@", js_string(kMessageChannel));
  replace_all(script, "@EVENT_FN@", js_string(kEventFunction));
  // The key is encoded twice: the inner js_string makes it a JSON value, the outer one turns the
  // whole beginning of the message into a JavaScript literal. For the key abc, head holds
  // {"key":"abc","op": and invoke completes it to {"key":"abc","op":"window.maximize","args":{}}.
  // This token is filled last, so the key's own text is not searched for the other tokens.
  replace_all(script, "@HEAD@", js_string("{\"key\":" + js_string(key) + ",\"op\":"));
  return script;
}

// The payload is pasted in unquoted as a JavaScript expression, so it has to be complete JSON text
// already. The typeof test makes the snippet do nothing in a page where the bridge script has not
// installed the function.
std::string event_script(std::string_view event, std::string_view payload_json) {
  std::string fn = js_string(kEventFunction);
  return "(() => { const f = window[" + fn + "]; if (typeof f === 'function') f(" +
         js_string(event) + ", " + std::string(payload_json) + "); })();";
}

std::string shell_link_script() { return with_open_args(kShellLinkScript); }
std::string opener_link_script() { return with_open_args(kOpenerLinkScript); }

// With a height of 32 the strip covers clientY from 0 up to, but not including, 32. A press
// becomes a drag once the horizontal and vertical movement add up to 4: 2 and 1 pixels still count
// as a click, 2 and 2 move the window. The press is cleared before the call, so one press asks for
// one drag. Only a first press (detail 1) is remembered, which keeps the second press of a double
// click from starting a drag.
std::string drag_strip_script() {
  std::string script(kDragStripScript);
  replace_all(script, "@STRIP@", std::to_string(kDragStripHeight));
  return script;
}

}  // namespace talmeris::bridge
