// The two scripts of the command bridge, injected at document start into the application
// origin's main frame only.
//
// The message handler lives in an isolated script world that no page script can reach; only the
// world script below runs there, and only in the main frame, so a message can come from nowhere
// else. The page script defines window.__tolvexBridge and talks to the world script through
// events on its own document, carrying strings only (the world script also reports each key and
// button event the page takes and the page's light or dark look to the window, see below):
//   call:  "{id}\n{name as a JSON string}\n{args as JSON}"  (the world script posts all after the id);
//          args that are raw bytes (an ArrayBuffer or a typed array) go as "\u0001{base64}" instead
//   reply: "{id}\n1{result JSON}" or "{id}\n0{error text}"
#pragma once

#include <string>
#include <string_view>

#include "framework/commands.hpp"

namespace tolvex::framework::gtk {

inline constexpr const char* kBridgeWorld = "tolvex-bridge";
inline constexpr const char* kBridgeHandler = "tolvexBridge";
// The world script's reports to the window: each key and button event the page took and each probe
// that came in, and the page's look ("light" or "dark") whenever it changes.
inline constexpr const char* kInputHandler = "tolvexInput";
inline constexpr const char* kLookHandler = "tolvexLook";
// The first character of a call's arguments when they are raw bytes in base64.
inline constexpr char kBytesMark = '\x01';

inline constexpr const char* kWorldScript = R"JS((() => {
  if (window.top !== window) return;
  const handler = window.webkit.messageHandlers.tolvexBridge;
  const reply = (id, answer) =>
    document.dispatchEvent(new CustomEvent('tolvex-bridge:reply', { detail: id + '\n' + answer }));
  document.addEventListener('tolvex-bridge:call', (event) => {
    const detail = String(event.detail);
    const cut = detail.indexOf('\n');
    const id = detail.slice(0, cut);
    handler.postMessage(detail.slice(cut + 1)).then(
      (answer) => reply(id, String(answer)),
      (error) => reply(id, '0' + String(error && error.message ? error.message : error)));
  });
  // Each key and button event the page takes, before any of the page's own listeners: the window
  // keeps a click behind the keys typed before it, and keys behind the click, until they are here.
  // The window's probe, a key of no meaning sent behind the keys, goes no further (a real key that
  // the engine cannot name either would do nothing in the page). It is answered, with the number
  // its modifiers carry, once its release is in after its press: an input method takes the probe
  // and gives it back, and the engine may pass on the release it took, ahead of the copies.
  const input = window.webkit.messageHandlers.tolvexInput;
  const probeNumber = (event) => (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0);
  let probeDown = -1;
  const tookKey = (event) => {
    if (!event.isTrusted) return;
    if (event.key !== 'Unidentified' || event.code !== 'Unidentified') return input.postMessage('key');
    event.preventDefault();
    event.stopImmediatePropagation();
    const number = probeNumber(event);
    if (event.type === 'keydown') probeDown = number;
    else if (probeDown === number) {
      probeDown = -1;
      input.postMessage('probe ' + number);
    }
  };
  window.addEventListener('keydown', tookKey, true);
  window.addEventListener('keyup', tookKey, true);
  // Pointer events, unlike mouse events, reach disabled controls too; a second button pressed
  // while one is held comes as a move with that button.
  const tookButton = (event) => {
    if (event.isTrusted && event.pointerType !== 'touch') input.postMessage('button');
  };
  window.addEventListener('pointerdown', tookButton, true);
  window.addEventListener('pointerup', tookButton, true);
  window.addEventListener('pointermove', (event) => { if (event.button !== -1) tookButton(event); }, true);
  // The page's look, as its root element's colour scheme declares it ("light dark" follows the
  // system's preference, as the engine's own drawing does), for the window's own boxes.
  const look = window.webkit.messageHandlers.tolvexLook;
  const prefersDark = window.matchMedia('(prefers-color-scheme: dark)');
  let shown = '';
  const reportLook = () => {
    const root = document.documentElement;
    const schemes = root ? getComputedStyle(root).colorScheme.split(/\s+/) : [];
    const now = schemes.includes('dark') && (!schemes.includes('light') || prefersDark.matches) ? 'dark' : 'light';
    if (now !== shown) look.postMessage(shown = now);
  };
  const rootWatch = new MutationObserver(reportLook);
  const watchRoot = () => {
    if (document.documentElement) rootWatch.observe(document.documentElement, { attributes: true });
    reportLook();
  };
  watchRoot();
  document.addEventListener('DOMContentLoaded', watchRoot);
  window.addEventListener('load', reportLook);
  prefersDark.addEventListener('change', reportLook);
})();)JS";

// The page script with the largest request the program takes in place of MAX_REQUEST_BYTES
// (bridge_page_script() below).
inline constexpr std::string_view kPageScriptTemplate = R"JS((() => {
  if (window.top !== window) return;
  const maxRequestBytes = MAX_REQUEST_BYTES;
  const tooLarge = (name, size) => 'Command ' + name + ' refused: its request of ' + size +
    ' bytes is larger than the limit of ' + maxRequestBytes + ' bytes';
  // The length of a text in UTF-8, as the program counts it (JSON.stringify leaves no lone
  // surrogate: a high one starts a pair, four bytes).
  const utf8Length = (text) => {
    let bytes = 0;
    for (let i = 0; i < text.length; i += 1) {
      const unit = text.charCodeAt(i);
      if (unit < 0x80) bytes += 1;
      else if (unit < 0x800) bytes += 2;
      else if (unit >= 0xd800 && unit < 0xdc00) { bytes += 4; i += 1; }
      else bytes += 3;
    }
    return bytes;
  };
  const pending = new Map();
  let nextId = 0;
  document.addEventListener('tolvex-bridge:reply', (event) => {
    const detail = String(event.detail);
    const cut = detail.indexOf('\n');
    const id = Number(detail.slice(0, cut));
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    const answer = detail.slice(cut + 1);
    if (answer[0] !== '1') return call.reject(answer.slice(1));
    try {
      call.resolve(JSON.parse(answer.slice(1)));
    } catch (error) {
      call.reject(String(error && error.message ? error.message : error));
    }
  });
  const bytesOf = (args) => {
    if (args instanceof ArrayBuffer) return new Uint8Array(args);
    if (ArrayBuffer.isView(args)) return new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
    return null;
  };
  const base64 = (bytes) => {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };
  const invoke = (name, args) => new Promise((resolve, reject) => {
    let text;
    try {
      // A request larger than the program takes is refused here, in the program's own words,
      // instead of being copied across to it first (which holds the page for seconds).
      const bytes = bytesOf(args);
      if (bytes && bytes.length > maxRequestBytes) return reject(tooLarge(String(name), bytes.length));
      const json = bytes ? '' : (JSON.stringify(args === undefined ? {} : args) ?? '{}');
      // UTF-8 takes at least a byte for every UTF-16 unit: a text this long is too large.
      if (json.length > maxRequestBytes) return reject(tooLarge(String(name), utf8Length(json)));
      text = JSON.stringify(String(name)) + '\n' + (bytes ? '\u0001' + base64(bytes) : json);
    } catch (error) {
      return reject(String(error && error.message ? error.message : error));
    }
    const id = ++nextId;
    pending.set(id, { resolve, reject });
    document.dispatchEvent(new CustomEvent('tolvex-bridge:call', { detail: id + '\n' + text }));
  });
  Object.defineProperty(window, '__tolvexBridge', { value: Object.freeze({ invoke }) });
})();)JS";

inline std::string bridge_page_script() {
  constexpr std::string_view kMark = "MAX_REQUEST_BYTES";
  std::string script(kPageScriptTemplate);
  script.replace(script.find(kMark), kMark.size(), std::to_string(kMaxRequestBytes));
  return script;
}

}  // namespace tolvex::framework::gtk
