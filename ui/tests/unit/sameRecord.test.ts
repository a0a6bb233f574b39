import { describe, expect, it } from "vitest";
import { sameRecord } from "../../src/lib/sameRecord";

describe("sameRecord", () => {
  it.each([
    [{ a: 1, b: [1, { c: null }] }, { b: [1, { c: null }], a: 1 }, true],
    [{ a: 1 }, { a: 1, b: undefined }, false],
    [{ a: [1, 2] }, { a: [2, 1] }, false],
    [{ a: null }, { a: {} }, false],
    [[], {}, false],
    [{ toString: 1 }, {}, false],
    ["x", "x", true],
    [null, null, true],
  ])("tells %j and %j apart only when they differ", (a, b, same) => {
    expect(sameRecord(a, b)).toBe(same);
    expect(sameRecord(b, a)).toBe(same);
  });
});
