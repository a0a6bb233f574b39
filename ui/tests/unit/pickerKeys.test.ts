import { describe, expect, it } from "vitest";

import { pickerKey, typeAhead } from "../../src/models/pickerKeys";

describe("a drop-down list's keys", () => {
  it.each([
    // key, alt, open, active, count, what it does
    ["ArrowDown", false, false, 2, 5, { kind: "open", active: 2 }],
    ["Enter", false, false, 0, 5, { kind: "open", active: 0 }],
    [" ", false, false, 9, 5, { kind: "open", active: 4 }],
    ["End", false, false, 0, 5, { kind: "open", active: 4 }],
    ["a", false, false, 0, 5, { kind: "none" }],
    ["ArrowDown", false, true, 4, 5, { kind: "move", active: 4 }],
    ["ArrowUp", false, true, 0, 5, { kind: "move", active: 0 }],
    ["ArrowUp", true, true, 3, 5, { kind: "choose", active: 3, close: true }],
    ["PageDown", false, true, 1, 30, { kind: "move", active: 11 }],
    ["PageUp", false, true, 4, 30, { kind: "move", active: 0 }],
    ["Home", false, true, 3, 5, { kind: "move", active: 0 }],
    ["Tab", false, true, 2, 5, { kind: "choose", active: 2, close: true }],
    ["Escape", false, true, 2, 5, { kind: "close" }],
    ["ArrowDown", false, false, 0, 0, { kind: "none" }],
  ] as const)("%s (alt %s, open %s) from %i of %i", (key, alt, open, active, count, expected) => {
    expect(pickerKey(key, alt, open, active, count)).toEqual(expected);
  });

  it("types ahead from the option after the active one, a repeated letter stepping through its options", () => {
    const labels = ["All regions", "Frankfurt", "Amsterdam", "London", "Los Angeles", "São Paulo"];
    expect(typeAhead(labels, 0, "l")).toBe(3);
    expect(typeAhead(labels, 3, "ll")).toBe(4);
    expect(typeAhead(labels, 4, "lll")).toBe(3);
    expect(typeAhead(labels, 3, "lo")).toBe(3);
    expect(typeAhead(labels, 3, "los")).toBe(4);
    expect(typeAhead(labels, 0, "sã")).toBe(5);
    expect(typeAhead(labels, 0, "SÃO")).toBe(5);
    expect(typeAhead(labels, 0, "x")).toBeNull();
    expect(typeAhead(labels, 0, "")).toBeNull();
  });
});
