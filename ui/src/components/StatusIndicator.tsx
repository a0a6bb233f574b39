import { useRef } from "preact/hooks";

import { freshnessText, rememberAge, type AgeMemory } from "../models/freshness";
import { useApp } from "./AppContext";
import { t } from "../i18n/i18n";

export function StatusIndicator() {
  const { status: model } = useApp();
  const memory = useRef<AgeMemory | null>(null);
  const status = model.status.value;
  const now = model.now.value;

  if (!status) {
    return (
      <div class="status" title={t("status.checkingTitle")}>
        <span class="dot dot-none" />
        <div>{t("status.checking")}</div>
      </div>
    );
  }
  if (!status.apiReachable) {
    return (
      <div class="status" title={status.note ?? t("status.unreachableTitle")}>
        <span class="dot dot-bad" />
        <div>{t("status.unreachable")}</div>
      </div>
    );
  }
  if (model.listFailed.value) {
    return (
      <div class="status" title={t("status.listFailedTitle")}>
        <span class="dot dot-warn" />
        <div>{t("status.listFailed")}</div>
      </div>
    );
  }
  const dataset = status.dataset;
  const caution = dataset !== null && (dataset.warming === true || dataset.stale === true);
  let freshness: string | null = null;
  if (dataset) {
    if (dataset.warming === true) freshness = t("status.warming");
    else if (typeof dataset.snapshotAgeSeconds !== "number") freshness = t("status.ageUnknown");
    else {
      memory.current = rememberAge(memory.current, dataset.snapshotAgeSeconds, now);
      freshness = freshnessText(memory.current, now);
    }
  }
  return (
    <div class="status" title={status.note ?? undefined}>
      <span class={caution ? "dot dot-warn" : "dot dot-good"} />
      <div>{status.reportedStatus ? t("status.reported", { status: status.reportedStatus }) : t("status.operational")}</div>
      {freshness && (
        <>
          <span class="divider" />
          <div class="freshness">{freshness}</div>
        </>
      )}
    </div>
  );
}
