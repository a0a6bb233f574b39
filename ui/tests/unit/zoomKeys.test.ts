import { describe, expect, it } from "vitest";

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
