import { describe, expect, it } from "vitest";

import { SaveStatusModel } from "../../src/models/saveStatusModel";
import { fakeClient } from "../support/fakeClient";

describe("the save status", () => {
  it("says a kept change is pending until the launcher reports it saved, and a refusal until closed", () => {
    const { client } = fakeClient();
    let saved: () => void = () => undefined;
    const status = new SaveStatusModel({ ...client, onSaved: (h) => ((saved = h), () => undefined) });
    status.failed({ kind: "storage", message: "Could not save launcher settings." });
    expect(status.unsaved.value).toBe(true);
    expect(status.refused.value).toBeNull();
    saved();
    expect(status.unsaved.value).toBe(false);
    status.failed({ kind: "favorites_full", message: "You can keep at most 10,000 favourites." });
    expect(status.refused.value?.kind).toBe("favorites_full");
    status.dismissRefusal();
    expect(status.refused.value).toBeNull();
  });
});
