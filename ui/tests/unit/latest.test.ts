import { describe, expect, it } from "vitest";

import { latestWins } from "../../src/models/latest";

describe("latest answer wins", () => {
  it("drops an answer overtaken by a newer request, success or failure", async () => {
    const requests = latestWins();
    let releaseOld!: (v: string) => void;
    const older = requests(() => new Promise<string>((r) => (releaseOld = r)));
    const newer = requests(() => Promise.reject("down"));
    expect(await newer).toEqual({ ok: false, error: "down" });
    releaseOld("old");
    expect(await older).toBeUndefined();
    expect(await requests(() => Promise.resolve(1))).toEqual({ ok: true, value: 1 });
  });

  it("keeps families apart", async () => {
    const a = latestWins();
    const b = latestWins();
    const first = a(() => Promise.resolve("a"));
    await b(() => Promise.resolve("b"));
    expect(await first).toEqual({ ok: true, value: "a" });
  });
});
