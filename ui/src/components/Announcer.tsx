/**
 * One polite live region for the whole page: what is said through it reaches a screen reader
 * without moving the keyboard. Each message is a node of its own, added to the region: WebKit
 * tells the accessibility bus of a node added to a live region, where a changed text of a node
 * that stays said nothing.
 */
import { signal } from "@preact/signals";

const said = signal<{ id: number; text: string } | null>(null);
let next = 0;

export function announce(text: string): void {
  // A new node each time, so the same words twice in a row are said twice.
  said.value = { id: ++next, text };
}

export function Announcer() {
  const message = said.value;
  return (
    <div class="visually-hidden" role="status" aria-live="polite" aria-atomic="true" aria-relevant="additions text">
      {message && <div key={message.id}>{message.text}</div>}
    </div>
  );
}
