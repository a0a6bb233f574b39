import { describe, expect, it } from "vitest";

import { columnLayout } from "../../src/models/columns";

describe("the server table's columns", () => {
  it("folds whole columns in the stated order as the table narrows", () => {
    // Table widths: the window less the 172 px list of views, the 348 px inspector beside it
    // above 1,120 px, and a 10 px scroll bar.
    const cases: [number, string][] = [
      [1400 - 172 - 348 - 10, "name marks players queue ping region mods platform"],
      [744, "name marks players queue ping region mods platform"],
      [743, "name marks players queue ping mods platform"],
      [1265 - 172 - 348 - 10, "name marks players queue ping mods platform"],
      [1200 - 172 - 348 - 10, "name marks players queue ping mods platform"],
      [1121 - 172 - 348 - 10, "name marks players queue ping platform"],
      [560, "name marks players queue ping"],
      [300, "name marks players ping"],
      // The floating inspector leaves the whole width to the table.
      [1120 - 172 - 10, "name marks players queue ping region mods platform"],
    ];
    for (const [width, columns] of cases) expect([width, columnLayout(width).columns.join(" ")]).toEqual([width, columns]);
  });

  it("gives every shown column its width and the name the rest", () => {
    expect(columnLayout(900).template).toBe("minmax(170px, 1fr) 58px 76px 62px 54px 88px 56px 72px");
    expect(columnLayout(600).template).toBe("minmax(170px, 1fr) 58px 76px 62px 54px 72px");
  });
});
