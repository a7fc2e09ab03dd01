#include "bridge/scripts.h"

#include <nlohmann/json.hpp>

namespace talmeris::bridge {
namespace {

std::string js_string(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

constexpr std::string_view kBridgeTemplate = R"js((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers[@CHANNEL@];
  if (!channel || window.__talmerisBridge) return;
  // Taken before any page script runs, so a page cannot intercept the key later.
  const KEY = @KEY@;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const reject = (reason) => Promise.reject(reason);
  const asText = (err) =>
    typeof err === 'string' ? err : err && typeof err.message === 'string' ? err.message : String(err);
  const listeners = new Map();

  const invoke = (op, args) => {
    let message;
    try {
      message = stringify({ key: KEY, op: String(op), args: args === undefined ? {} : args });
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
    bridge.invoke('opener.open_url', { url: url.href }).catch((err) => console.warn('[HCY] open_url:', err));
  });
})();
)js";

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
      bridge.invoke('opener.open_url', { url: href }).catch((err) => console.warn('[HCY] open_url:', err));
    });
  };
  if (document.body) attach();
  else document.addEventListener('DOMContentLoaded', attach, { once: true });
})();
)js";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

}  // namespace

std::string bridge_script(std::string_view key) {
  std::string script(kBridgeTemplate);
  replace_all(script, "@CHANNEL@", js_string(kMessageChannel));
  replace_all(script, "@EVENT_FN@", js_string(kEventFunction));
  replace_all(script, "@KEY@", js_string(key));
  return script;
}

std::string event_script(std::string_view event, std::string_view payload_json) {
  std::string fn = js_string(kEventFunction);
  return "(() => { const f = window[" + fn + "]; if (typeof f === 'function') f(" +
         js_string(event) + ", " + std::string(payload_json) + "); })();";
}

std::string shell_link_script() { return std::string(kShellLinkScript); }
std::string opener_link_script() { return std::string(kOpenerLinkScript); }

}  // namespace talmeris::bridge
