/**
 * Whether a change the player made is kept but not yet saved. The launcher keeps a change whose
 * save failed (another launcher held the file, the disk was full), shows it as it is, and
 * writes it by itself as soon as it can; the page says so until the native side reports it
 * saved. A change it refused (a favourite past the cap) is said once, until closed.
 */
import { createModel, effect, signal } from "@preact/signals";

import { type CommandClient } from "../lib/commandClient";
import type { CommandError } from "../lib/types";

export const SaveStatusModel = createModel((client: CommandClient) => {
  const unsaved = signal(false);
  const refused = signal<CommandError | null>(null);
  effect(() =>
    client.onSaved(() => {
      unsaved.value = false;
    }),
  );
  return {
    unsaved,
    refused,
    /** A state command failed: "storage" means kept but not yet saved; other kinds were refused. */
    failed(error: CommandError): void {
      if (error.kind === "storage") unsaved.value = true;
      else refused.value = error;
    },
    dismissRefusal(): void {
      refused.value = null;
    },
  };
});
export type SaveStatusModel = InstanceType<typeof SaveStatusModel>;
