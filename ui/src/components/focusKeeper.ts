/**
 * The keyboard is never left on the document. A focused control that goes away (a watch's button
 * once its watch has fired, a message's Close) would leave focus nowhere, so that the next Tab
 * starts again from the window's top. What held the keyboard is noted as it is focused, with the
 * controls around it; when it is gone and nothing else has the keyboard, the control after it
 * takes over, else the one before it, else the view's own first place (its list, its search box,
 * its heading).
 */
import { useEffect } from "preact/hooks";

const FOCUSABLE = "button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), a[href], [tabindex]:not([tabindex='-1'])";

function focusables(): HTMLElement[] {
  return [...document.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((element) => element.getClientRects().length > 0);
}

/** The view's first place for the keyboard: the server list, else its search box or first control, else its heading. */
export function focusView(): void {
  const main = document.querySelector<HTMLElement>("main");
  const target =
    main?.querySelector<HTMLElement>("[role='listbox'][tabindex='0']") ??
    main?.querySelector<HTMLElement>("input[type='search'], " + FOCUSABLE) ??
    main?.querySelector<HTMLElement>("h1[tabindex='-1']");
  target?.focus({ preventScroll: true });
}

export function useFocusKeeper(): void {
  useEffect(() => {
    let held: HTMLElement | null = null;
    let before: HTMLElement | null = null;
    let after: HTMLElement | null = null;
    let inView = false;
    const note = (event: FocusEvent) => {
      const target = event.target;
      if (!(target instanceof HTMLElement)) return;
      const all = focusables();
      const at = all.indexOf(target);
      held = target;
      // Read now: once it is out of the page it has no ancestors to ask.
      inView = !!target.closest("main");
      before = at > 0 ? (all[at - 1] ?? null) : null;
      after = at >= 0 ? (all[at + 1] ?? null) : null;
    };
    const rescue = () => {
      if (!held || held.isConnected) return;
      const active = document.activeElement;
      if (active && active !== document.body && active !== document.documentElement) return;
      held = null;
      // A message outside the view hands the keyboard to the view; a control within it to its neighbour.
      const next = [after, before].find((candidate) => candidate?.isConnected && candidate.getClientRects().length > 0);
      if (inView && next) next.focus({ preventScroll: true });
      else focusView();
    };
    // A node taken out of the page blurs without an event in some engines: every removal is checked.
    const observer = new MutationObserver(() => rescue());
    observer.observe(document.body, { childList: true, subtree: true });
    document.addEventListener("focusin", note);
    return () => {
      observer.disconnect();
      document.removeEventListener("focusin", note);
    };
  }, []);
}
