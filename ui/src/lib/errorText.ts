/**
 * What the page says of a failure, in its language. The native side's envelope keeps its fixed
 * English `kind` and `message`; the page picks its own words by the kind, and shows the
 * envelope's message only for a kind it does not know.
 */
import { t, type MessageId } from "../i18n/i18n";

// Maps, so that a kind such as "constructor" is not found on a prototype.
const BY_KIND = new Map<string, MessageId>([
  ["offline", "error.offline"],
  ["timeout", "error.timeout"],
  ["not_found", "error.not_found"],
  ["endpoint_unavailable", "error.endpoint_unavailable"],
  ["rate_limited", "error.rate_limited"],
  ["api", "error.api"],
  ["decode", "error.decode"],
  ["build", "error.build"],
  ["config", "error.config"],
  ["invalid_server_id", "error.invalid_server_id"],
  ["invalid_invite", "error.invalid_invite"],
  ["scan_failed", "error.scan_failed"],
  ["storage", "error.storage"],
  ["favorites_full", "error.favorites_full"],
  ["watch_limit", "error.watch_limit"],
  ["invalid_watch", "error.invalid_watch"],
  ["overloaded", "error.overloaded"],
  ["no_addons_directory", "unavailable.no_addons_directory"],
  ["no_host", "unavailable.no_host"],
  ["unroutable_host", "unavailable.unroutable_host"],
  ["no_reply", "unavailable.no_reply"],
  ["not_permitted", "unavailable.not_permitted"],
  ["busy", "unavailable.busy"],
]);

// Kinds whose message depends on the command: told apart by the envelope's fixed English text.
const BY_MESSAGE = new Map<string, MessageId>([
  ["Could not open the Brackenfield page.", "error.open_failed.page"],
  ["Could not open Discord.", "error.open_failed.discord"],
  ["Could not hand the join request to Steam. Is Steam installed?", "error.launch_failed.join"],
  ["Could not start Arma Reforger through Steam.", "error.launch_failed.game"],
  ["The local Arma Reforger addon folder could not be read, so installed mods could not be checked.", "unavailable.scan_failed"],
]);

export function errorText(error: { kind?: string; message?: string } | null | undefined): string {
  if (!error) return "";
  const id = BY_MESSAGE.get(error.message ?? "") ?? BY_KIND.get(error.kind ?? "");
  return id ? t(id) : (error.message ?? "");
}

/** Why a measurement or a check is not there, by its `unavailable` kind. */
export function unavailableText(result: { unavailable?: string; message?: string }): string | undefined {
  if (!result.unavailable) return result.message;
  return errorText({ kind: result.unavailable, message: result.message });
}
