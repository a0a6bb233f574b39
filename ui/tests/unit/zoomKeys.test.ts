import { describe, expect, it } from "vitest";

import { windowKeyOf, type KeyPress } from "../../src/lib/windowKeys";
import { zoomActionOf } from "../../src/lib/zoomKeys";

describe("the zoom keys", () => {
  it.each([
    [{ ctrlKey: true, key: "+", code: "Equal" }, "zoomIn"],
    [{ ctrlKey: true, key: "=", code: "Equal" }, "zoomIn"],
    [{ ctrlKey: true, key: "+", code: "NumpadAdd" }, "zoomIn"],
    [{ ctrlKey: true, key: "-", code: "Minus" }, "zoomOut"],
    [{ ctrlKey: true, key: "-", code: "NumpadSubtract" }, "zoomOut"],
    [{ ctrlKey: true, key: "0", code: "Digit0" }, "zoomReset"],
    [{ metaKey: true, key: "0", code: "Digit0" }, "zoomReset"],
    [{ key: "+", code: "Equal" }, null],
    [{ ctrlKey: true, altKey: true, key: "0", code: "Digit0" }, null],
    [{ ctrlKey: true, key: "f", code: "KeyF" }, null],
  ])("%o is %s", (e, action) => {
    expect(zoomActionOf({ ctrlKey: false, metaKey: false, altKey: false, ...e })).toBe(action);
  });
});

describe("the window's key map", () => {
  const press = (e: Partial<KeyPress>): KeyPress => ({ ctrlKey: false, metaKey: false, altKey: false, key: "", code: "", defaultPrevented: false, inField: false, ...e });
  it.each([
    [{ ctrlKey: true, key: "f", code: "KeyF" }, { owner: "browser", action: "find" }],
    [{ ctrlKey: true, key: "F", code: "KeyF", inField: true }, { owner: "browser", action: "find" }],
    [{ ctrlKey: true, key: "0", code: "Digit0", inField: true }, { owner: "window", action: "zoomReset" }],
    [{ key: "Escape", code: "Escape" }, { owner: "inspector", action: "dismiss" }],
    // Escape in a text field clears or leaves the field; a key a field or a picker used is theirs.
    [{ key: "Escape", code: "Escape", inField: true }, null],
    [{ key: "Escape", code: "Escape", defaultPrevented: true }, null],
    [{ ctrlKey: true, key: "f", code: "KeyF", defaultPrevented: true }, null],
    [{ ctrlKey: true, altKey: true, key: "f", code: "KeyF" }, null],
    [{ key: "f", code: "KeyF" }, null],
  ])("%o belongs to %o", (e, owner) => {
    expect(windowKeyOf(press(e))).toEqual(owner);
  });
});
