/**
 * The launcher stops the caret blinking once the window has been left alone for the desktop's
 * timeout (the web engine would blink it, and redraw, for as long as the launcher is open). It
 * stops in whatever phase it was, possibly hidden; the engine draws a caret that moves anew,
 * shown, so the focused field's text is moved by a pixel for a frame and back (by its padding:
 * an empty field's caret does not follow its text indent).
 */
import { useEffect } from "preact/hooks";

import { useApp } from "./AppContext";

export function showSteadyCaret(): void {
  const field = document.activeElement;
  if (!(field instanceof HTMLInputElement || field instanceof HTMLTextAreaElement)) return;
  const padding = Number.parseFloat(getComputedStyle(field).paddingInlineStart) || 0;
  const own = field.style.paddingInlineStart;
  field.style.paddingInlineStart = `${padding + 1}px`;
  // The moved caret must be laid out and drawn before it moves back.
  requestAnimationFrame(() => requestAnimationFrame(() => (field.style.paddingInlineStart = own)));
}

export function useSteadyCaret(): void {
  const app = useApp();
  useEffect(() => app.onCaretSteady(showSteadyCaret), []);
}
