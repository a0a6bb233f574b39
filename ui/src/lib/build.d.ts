/** The build's settings, from CMake's cache variables (ui/settings.mjs puts them here). */
declare const BKF_BUILD: {
  readonly version: string;
  /** The HTTPS host of scenario pictures, the one the content policy admits. */
  readonly thumbnailHost: string;
  /** Arma Reforger's Steam application id. */
  readonly steamAppId: number;
  /** Discord's invite short-link origin, "https://discord.gg". */
  readonly discordInviteOrigin: string;
  /** The Brackenfield web site. */
  readonly siteOrigin: string;
};
