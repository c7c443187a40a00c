// Where the tests find the build they run: ui/build, or the build whose page ONDREL_UI_DIST names
// (a build's "dist" folder; its "modules" folder beside it holds the bridge's modules for node).
import { join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const uiDir = fileURLToPath(new URL("../..", import.meta.url));

/** The built page. */
export const distDir = resolve(process.env.ONDREL_UI_DIST ?? join(uiDir, "build/dist"));

/** Imports a module of the page's sources as built for node: `path` as under src/, ending in .js. */
export const importBuilt = (path) => import(pathToFileURL(join(distDir, "../modules", path)).href);
