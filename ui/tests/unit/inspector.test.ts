import { describe, expect, it } from "vitest";

import { acceptedThumbnail, buildChart, findInviteCode, pingFact, readinessSentence } from "../../src/models/inspector";
import { freshnessText, rememberAge } from "../../src/models/freshness";
import { missingBanner, savedFooter } from "../../src/models/savedList";
import { numberFromField, saveErrorText, settingsChanged } from "../../src/models/settingsForm";
import type { ModReadiness } from "../../src/lib/types";

const readiness = (r: Partial<ModReadiness>): ModReadiness => ({
  available: true,
  required: 0,
  upToDate: 0,
  outdated: 0,
  missing: 0,
  missingBytes: 0,
  unresolvedMods: 0,
  installedTotal: 0,
  mods: [],
  ...r,
});

describe("inspector rules", () => {
  it("builds the chart geometry", () => {
    expect(buildChart([{ t: 0, avg: 1, min: 1, max: 1, cap: 0 }])).toBeNull();
    const chart = buildChart([
      { t: 0, max: 10, min: 5, avg: 7, cap: 0 },
      { t: 1, max: 20, min: 8, avg: 14, cap: 64 },
    ])!;
    expect(chart.band).toBe("M0,28 L300,0 L300,33.6 L0,42 Z");
    expect(chart.line).toBe("M0,36.4 L300,16.8");
    expect(chart).toMatchObject({ peak: 20, low: 5, mean: 11, cap: 64 });
    const flat = buildChart([
      { t: 0, max: 0, min: 0, avg: 0, cap: 0 },
      { t: 1, max: 0, min: 0, avg: 0, cap: 0 },
    ])!;
    expect(flat.band).toBe("M0,56 L300,56 L300,56 L0,56 Z");
  });

  it("writes the readiness sentence", () => {
    expect(readinessSentence(readiness({ available: false, message: "No local folder." }))).toBe("No local folder.");
    expect(readinessSentence(readiness({ available: false }))).toBe("Installed mods could not be checked.");
    expect(readinessSentence(readiness({}))).toBe("No mods required.");
    expect(readinessSentence(readiness({ required: 4, upToDate: 4 }))).toBe("All 4 mods installed and up to date.");
    expect(readinessSentence(readiness({ required: 3, missing: 1, missingBytes: 1_572_864 }))).toBe(
      "1 of 3 mods missing, 1.5 MiB to download. Arma Reforger downloads these when you join.",
    );
    expect(readinessSentence(readiness({ required: 3, missing: 1, missingBytes: 1_572_864, unresolvedMods: 1 }))).toBe(
      "1 of 3 mods missing, at least 1.5 MiB to download. Arma Reforger downloads these when you join.",
    );
    expect(readinessSentence(readiness({ required: 3, missing: 1, unresolvedMods: 1 }))).toBe(
      "1 of 3 mods missing, download size unknown. Arma Reforger downloads these when you join.",
    );
    expect(readinessSentence(readiness({ required: 5, outdated: 2 }))).toBe("2 of 5 mods out of date. Arma Reforger updates these when you join.");
    expect(readinessSentence(readiness({ required: 5, outdated: 2, missing: 1 }))).toBe(
      "1 missing and 2 out of date of 5 mods. Arma Reforger downloads these when you join.",
    );
  });

  it("detects Discord invites", () => {
    const cases: [string, string | null][] = [
      ["[EU] Wolves | discord.gg/Wolves", "Wolves"],
      ["join https://www.discord.gg/AbC-9_x now", "AbC-9_x"],
      ["(discord.com/invite/abcd)", "abcd"],
      ["discordapp.com/invite/zz!", "zz"],
      ["discord.gg/abc#tag", null],
      ["DISCORD.GG/ab", "ab"],
      ["discord.gg/a", null],
      [`discord.gg/${"x".repeat(64)}`, "x".repeat(64)],
      [`discord.gg/${"x".repeat(65)}`, null],
      ["discord.com/abc", null],
    ];
    for (const [name, code] of cases) expect(findInviteCode(name)).toBe(code);
    expect(findInviteCode(null)).toBeNull();
  });

  it("accepts pictures only over https from the image host", () => {
    expect(acceptedThumbnail("https://ar-gcp-cdn.bistudio.com/image/a.jpg")).toBe("https://ar-gcp-cdn.bistudio.com/image/a.jpg");
    expect(acceptedThumbnail("https://AR-GCP-CDN.bistudio.com/a b.jpg")).toBe("https://ar-gcp-cdn.bistudio.com/a%20b.jpg");
    expect(acceptedThumbnail("http://ar-gcp-cdn.bistudio.com/a.jpg")).toBeNull();
    expect(acceptedThumbnail("https://evil-ar-gcp-cdn.bistudio.com/a.jpg")).toBeNull();
    expect(acceptedThumbnail("https://x.ar-gcp-cdn.bistudio.com.evil/a.jpg")).toBeNull();
    expect(acceptedThumbnail("not a url")).toBeNull();
  });

  it("shows ping loss in the fact key", () => {
    expect(pingFact({ summary: { bestMs: 20, medianMs: 30, received: 3, sent: 4 } }, false)).toEqual({ key: "Ping (25% loss)", value: "30 ms", title: "Best 20 ms", muted: false });
    expect(pingFact(null, true).value).toBe("…");
    expect(pingFact(null, false)).toMatchObject({ value: "—", title: "Not measured." });
    // The page says why in its own words, by the kind; English says what the native side says.
    expect(pingFact({ unavailable: "no_reply", message: "No reply — this server does not answer ping." }, false)).toMatchObject({ value: "—", title: "No reply — this server does not answer ping." });
    expect(pingFact({ unavailable: "a_new_kind", message: "Something new" }, false)).toMatchObject({ title: "Something new" });
  });
});

describe("status, lists and settings rules", () => {
  it("advances the freshness text from the snapshot-age memory", () => {
    let memory = rememberAge(null, 30, 0);
    expect(freshnessText(memory, 0)).toBe("Updated 30s ago");
    memory = rememberAge(memory, 30, 45_000);
    expect(freshnessText(memory, 45_000)).toBe("Updated 1m ago");
    memory = rememberAge(memory, 4, 46_000);
    expect(freshnessText(memory, 46_000)).toBe("Updated 4s ago");
  });

  it("counts missing saved servers", () => {
    expect(missingBanner(5, 3)).toBe("Not in the current server index: 2 of 5.");
    expect(missingBanner(5, 0)).toBeNull();
    expect(missingBanner(3, 3)).toBeNull();
    expect(savedFooter(5, 3)).toBe("3 listed of 5 saved");
    expect(savedFooter(5, 0)).toBe("0 listed of 5 saved");
    expect(savedFooter(2, 2)).toBe("2 listed");
  });

  it("compares the working copy with the saved settings", () => {
    const saved = { perPage: 100, autoRefresh: true, refreshIntervalSecs: 60, discordPresence: true };
    expect(settingsChanged(null, saved)).toBe(false);
    expect(settingsChanged({ ...saved, perPage: 50 }, saved)).toBe(true);
    expect(settingsChanged({ ...saved }, saved)).toBe(false);
    expect(numberFromField("")).toBe(0);
    expect(numberFromField("abc")).toBe(0);
    expect(numberFromField("900")).toBe(900);
    expect(saveErrorText({ kind: "storage", message: "Could not save launcher settings." })).toBe("Could not save launcher settings.");
    expect(saveErrorText("x")).toBe("Could not save settings.");
  });
});
