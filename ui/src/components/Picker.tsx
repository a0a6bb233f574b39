/**
 * A drop-down list drawn by the page in its own colours, in place of a native select (which the
 * toolkit draws in its own grey). A button keeps the keyboard and opens a listbox; the active
 * option is followed with aria-activedescendant, as assistive technology expects of a combobox
 * that only selects.
 */
import { useEffect, useId, useLayoutEffect, useRef, useState } from "preact/hooks";

import { pickerKey, typeAhead } from "../models/pickerKeys";

export interface PickerOption<T extends string | number> {
  value: T;
  label: string;
  // The label is the service's or the player's text (a site's name), not the launcher's own.
  data?: boolean;
}

interface Props<T extends string | number> {
  label: string;
  value: T;
  options: readonly PickerOption<T>[];
  onChoose(value: T): void;
  title?: string;
  /** The id of the text that describes the choice (a setting's hint). */
  describedBy?: string;
  class?: string;
}

/** Letters typed within this long of each other are one search. */
const TYPE_AHEAD_MS = 600;

export function Picker<T extends string | number>({ label, value, options, onChoose, title, describedBy, class: extra }: Props<T>) {
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const [place, setPlace] = useState<{ left: number; top?: number; bottom?: number; minWidth: number; maxHeight: number } | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const typed = useRef({ text: "", at: 0 });
  const id = `picker-${useId()}`;
  const chosen = Math.max(0, options.findIndex((o) => o.value === value));
  const current = options[chosen];

  const show = (at: number) => {
    // Placed against the window, so a scrolling panel around the button never cuts it off.
    const box = button.current!.getBoundingClientRect();
    const below = window.innerHeight - box.bottom - 8;
    const above = box.top - 8;
    const downwards = below >= Math.min(240, above);
    setPlace({
      left: Math.min(box.left, Math.max(0, window.innerWidth - Math.max(box.width, 160) - 4)),
      minWidth: box.width,
      maxHeight: Math.min(320, downwards ? below : above),
      ...(downwards ? { top: box.bottom + 2 } : { bottom: window.innerHeight - box.top + 2 }),
    });
    setActive(at);
    setOpen(true);
  };
  const close = () => setOpen(false);
  const choose = (at: number) => {
    close();
    const option = options[at];
    if (option && option.value !== value) onChoose(option.value);
  };

  // The active option stays in sight as the keys move through a long list.
  useLayoutEffect(() => {
    if (open) list.current?.querySelector<HTMLElement>(`#${id}-${active}`)?.scrollIntoView({ block: "nearest" });
  }, [open, active]);

  // Scrolling anything but the list itself, or a change of the window's size, puts the list away.
  useEffect(() => {
    if (!open) return;
    const onScroll = (e: Event) => {
      if (!(e.target instanceof Node && list.current?.contains(e.target))) close();
    };
    window.addEventListener("scroll", onScroll, true);
    window.addEventListener("resize", close);
    return () => {
      window.removeEventListener("scroll", onScroll, true);
      window.removeEventListener("resize", close);
    };
  }, [open]);

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.ctrlKey || e.metaKey) return;
    if (e.key.length === 1 && e.key !== " " && !e.altKey) {
      const now = Date.now();
      const text = now - typed.current.at > TYPE_AHEAD_MS ? e.key : typed.current.text + e.key;
      typed.current = { text, at: now };
      const from = open ? active : chosen;
      const found = typeAhead(
        options.map((o) => o.label),
        from,
        text,
      );
      if (found !== null) {
        e.preventDefault();
        if (open) setActive(found);
        else show(found);
      }
      return;
    }
    // A space while letters are being typed is part of the search ("Los Angeles").
    if (e.key === " " && typed.current.text !== "" && Date.now() - typed.current.at <= TYPE_AHEAD_MS) {
      e.preventDefault();
      typed.current = { text: typed.current.text + " ", at: Date.now() };
      return;
    }
    const step = pickerKey(e.key, e.altKey, open, open ? active : chosen, options.length);
    switch (step.kind) {
      case "open":
        e.preventDefault();
        show(step.active);
        break;
      case "move":
        e.preventDefault();
        setActive(step.active);
        break;
      case "choose":
        // Tab takes the option and lets the keyboard move on.
        if (e.key !== "Tab") e.preventDefault();
        choose(step.active);
        break;
      case "close":
        // Handled here, so the key does not also put a floating panel away.
        e.preventDefault();
        close();
        break;
      case "none":
        break;
    }
  };

  return (
    <div class={extra ? `picker ${extra}` : "picker"}>
      <button
        ref={button}
        type="button"
        class="picker-button"
        role="combobox"
        aria-label={label}
        aria-haspopup="listbox"
        aria-describedby={describedBy}
        aria-expanded={open}
        aria-controls={`${id}-list`}
        aria-activedescendant={open ? `${id}-${active}` : undefined}
        title={title}
        data-value={String(value)}
        onClick={() => (open ? close() : show(chosen))}
        onKeyDown={onKeyDown}
        onBlur={close}
      >
        <span class="picker-value" translate={current?.data ? false : undefined}>
          {current?.label ?? ""}
        </span>
        <span class="picker-caret" aria-hidden="true" />
      </button>
      {open && place && (
        <div
          ref={list}
          id={`${id}-list`}
          class="picker-list"
          role="listbox"
          aria-label={label}
          style={{ left: `${place.left}px`, top: place.top !== undefined ? `${place.top}px` : undefined, bottom: place.bottom !== undefined ? `${place.bottom}px` : undefined, minWidth: `${place.minWidth}px`, maxHeight: `${place.maxHeight}px` }}
        >
          {options.map((option, i) => (
            <div
              key={String(option.value)}
              id={`${id}-${i}`}
              role="option"
              aria-selected={i === chosen}
              // Named by its label alone: the chosen one's drawn check mark is no part of its name.
              aria-label={option.label}
              class={`picker-option${i === active ? " picker-active" : ""}${i === chosen ? " picker-chosen" : ""}`}
              translate={option.data ? false : undefined}
              // The button keeps the keyboard while the pointer picks.
              onMouseDown={(e) => e.preventDefault()}
              onMouseMove={() => i !== active && setActive(i)}
              onClick={() => choose(i)}
            >
              {option.label}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
