import type { ComponentChildren } from "preact";
import { t } from "../i18n/i18n";

export function LoadingBar({ active }: { active: boolean }) {
  return <div class={active ? "loading-bar loading" : "loading-bar"} role={active ? "progressbar" : undefined} aria-label={active ? t("common.loading") : undefined} />;
}

export function EmptyState({ title, hint, children }: { title: string; hint?: string; children?: ComponentChildren }) {
  return (
    <div class="empty-state">
      <div class="empty-title">{title}</div>
      {hint && <div class="empty-hint">{hint}</div>}
      {children}
    </div>
  );
}
