/**
 * One polite live region for the whole page: what is said through it reaches a screen reader
 * without moving the keyboard. It is always in the page, so a change of its text is announced.
 */
import { signal } from "@preact/signals";

const said = signal("");

export function announce(text: string): void {
  // The same words twice in a row are still a change, so they are said again.
  said.value = said.value === text ? `${text}\u00a0` : text;
}

export function Announcer() {
  return (
    <div class="visually-hidden" role="status" aria-live="polite" aria-atomic="true">
      {said.value}
    </div>
  );
}
