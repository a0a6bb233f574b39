import { describe, expect, it } from "vitest";

import { collapseSpaces, formatAge, formatAgeSince, formatBytes, formatRatio, titleCaseId } from "../../src/lib/format";
import { toCommandError } from "../../src/lib/commandClient";

describe("formatting helpers", () => {
  it("formatBytes", () => {
    const cases: [number, number | undefined, string][] = [
      [0, undefined, "0 B"],
      [-5, undefined, "0 B"],
      [NaN, undefined, "0 B"],
      [1023, undefined, "1023 B"],
      [1024, undefined, "1.0 KiB"],
      [102_400, undefined, "100 KiB"],
      [1_572_864, 2, "1.50 MiB"],
      [1024 ** 5, undefined, "1024 TiB"],
    ];
    for (const [bytes, decimals, text] of cases) expect(formatBytes(bytes, decimals)).toBe(text);
  });

  it("formatAge", () => {
    const cases: [number, string][] = [
      [-1, "unknown"],
      [Infinity, "unknown"],
      [0.5, "just now"],
      [59.9, "59s ago"],
      [60, "1m ago"],
      [3599, "59m ago"],
      [3600, "1h ago"],
      [86_399, "23h ago"],
      [86_400, "1d ago"],
    ];
    for (const [s, text] of cases) expect(formatAge(s)).toBe(text);
    expect(formatAgeSince(1000, 1_090_000)).toBe("1m ago");
  });

  it("titleCaseId, collapseSpaces, formatRatio", () => {
    expect(titleCaseId("")).toBe("—");
    expect(titleCaseId(null)).toBe("—");
    expect(titleCaseId("__eu")).toBe("Eu");
    expect(titleCaseId("us-east_2")).toBe("Us East 2");
    expect(titleCaseId("EU")).toBe("EU");
    expect(titleCaseId("eu_west-2")).toBe("Eu West 2");
    expect(collapseSpaces("  a \t\n b  ")).toBe("a b");
    expect(formatRatio(3, 64)).toBe("3 / 64");
  });

  it("toCommandError keeps envelopes and wraps everything else", () => {
    expect(toCommandError({ kind: "rate_limited", message: "m", retryAfterSecs: 3 })).toEqual({ kind: "rate_limited", message: "m", retryAfterSecs: 3 });
    expect(toCommandError({ kind: "offline", message: "m", retryAfterSecs: "3", extra: 1 })).toEqual({ kind: "offline", message: "m" });
    expect(toCommandError("Command x not found")).toEqual({ kind: "unknown", message: "Command x not found" });
    expect(toCommandError({ kind: 1, message: "m" })).toEqual({ kind: "unknown", message: "[object Object]" });
  });
});
