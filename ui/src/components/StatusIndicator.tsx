import { useRef } from "preact/hooks";

import { freshnessText, rememberAge, type AgeMemory } from "../models/freshness";
import { useApp } from "./AppContext";

export function StatusIndicator() {
  const { status: model } = useApp();
  const memory = useRef<AgeMemory | null>(null);
  const status = model.status.value;
  const now = model.now.value;

  if (!status) {
    return (
      <div class="status" title="Checking the Brackenfield API.">
        <span class="dot dot-none" />
        <div>Checking API…</div>
      </div>
    );
  }
  if (!status.apiReachable) {
    return (
      <div class="status" title={status.note ?? "The Brackenfield API did not respond."}>
        <span class="dot dot-bad" />
        <div>API unreachable</div>
      </div>
    );
  }
  const dataset = status.dataset;
  const caution = dataset !== null && (dataset.warming === true || dataset.stale === true);
  let freshness: string | null = null;
  if (dataset) {
    if (dataset.warming === true) freshness = "Data warming up";
    else if (typeof dataset.snapshotAgeSeconds !== "number") freshness = "Data age unknown";
    else {
      memory.current = rememberAge(memory.current, dataset.snapshotAgeSeconds, now);
      freshness = freshnessText(memory.current, now);
    }
  }
  return (
    <div class="status" title={status.note ?? undefined}>
      <span class={caution ? "dot dot-warn" : "dot dot-good"} />
      <div>{status.reportedStatus ? `API ${status.reportedStatus}` : "API operational"}</div>
      {freshness && (
        <>
          <span class="divider" />
          <div class="freshness">{freshness}</div>
        </>
      )}
    </div>
  );
}
