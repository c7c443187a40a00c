// Builds the page: generates the message code of the bridge's schemas with protoc and protoc-gen-es
// (JavaScript with its type declarations), type-checks the TypeScript sources with tsc, then
// bundles the page's script for the engine's Chromium (Qt WebEngine 6.4, Chromium 102) with esbuild
// and copies the HTML and CSS beside it. A type error fails the build before anything is bundled.
//
//   node build.mjs [--out DIR]      DIR defaults to ui/build; the page goes to DIR/dist
//
// The page's audio worklet (src/speech/capture_worklet.ts) is bundled into a file of its own beside
// the page, DIR/dist/speech_capture_worklet.js: a worklet loads its script by address, and the
// page's content security policy lets it load only the page's own files.
//
// Beside the page, DIR/modules holds what only tests use, no part of the page: the bridge's modules
// as ES modules for the tests that run them in node (DIR/modules/bridge/host_bridge.js and its
// neighbours), and DIR/modules/host_channel.js, the bridge as a second channel client for scripts
// the tests inject into the page (tests/e2e/host_channel.js bundled with it).
//
// Needs `npm ci` in ui/ and protoc on the PATH (or in $PROTOC).
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, readdirSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import * as esbuild from "esbuild";

const uiDir = dirname(fileURLToPath(import.meta.url));
const protoDir = resolve(uiDir, "../src/native/proto");

const { values } = parseArgs({ options: { out: { type: "string" } } });
const outDir = resolve(values.out ?? join(uiDir, "build"));
const genDir = join(outDir, "gen");
const distDir = join(outDir, "dist");
const modulesDir = join(outDir, "modules");

rmSync(outDir, { recursive: true, force: true });
mkdirSync(genDir, { recursive: true });
mkdirSync(distDir, { recursive: true });

const protos = readdirSync(protoDir).filter((name) => name.endsWith(".proto")).sort();
execFileSync(
  process.env.PROTOC ?? "protoc",
  [
    `--plugin=protoc-gen-es=${join(uiDir, "node_modules/.bin/protoc-gen-es")}`,
    `--es_out=${genDir}`,
    "--es_opt=target=js+dts,import_extension=js",
    `-I${protoDir}`,
    ...protos,
  ],
  { cwd: protoDir, stdio: "inherit" },
);

// The sources are checked against this build's generated code: a configuration beside it extends
// ui/tsconfig.json and points "gen:" here. The generated code imports @bufbuild/protobuf, which
// tsc finds through a link to ui/node_modules beside it, wherever the build folder is.
if (relative(uiDir, outDir).startsWith("..")) symlinkSync(join(uiDir, "node_modules"), join(outDir, "node_modules"), "dir");
const tsconfig = join(outDir, "tsconfig.json");
writeFileSync(
  tsconfig,
  JSON.stringify({
    extends: join(uiDir, "tsconfig.json"),
    compilerOptions: { paths: { "gen:*": [join(genDir, "*")] } },
    include: [join(uiDir, "src")],
  }),
);
try {
  execFileSync(process.execPath, [join(uiDir, "node_modules/typescript/bin/tsc"), "--project", tsconfig], {
    stdio: "inherit",
  });
} catch {
  console.error("The page's sources do not type-check (the errors are above): nothing was bundled.");
  process.exit(1);
}

// Generated modules are imported as "gen:<file>" and resolved into this build's gen folder; their
// own imports (@bufbuild/protobuf) resolve from ui/node_modules wherever the build folder is.
const generatedCode = {
  name: "generated-code",
  setup(build) {
    build.onResolve({ filter: /^gen:/ }, (args) => ({ path: join(genDir, args.path.slice(4)) }));
  },
};

await esbuild.build({
  entryPoints: [join(uiDir, "src/main.ts")],
  outfile: join(distDir, "app.js"),
  bundle: true,
  format: "iife",
  target: "chrome100",
  minify: true,
  sourcemap: true,
  legalComments: "linked",
  // qwebchannel.js's own header is not a legal comment esbuild keeps; its licence notice goes here.
  banner: {
    js: "/* Includes qwebchannel.js of the Qt WebChannel module, (C) The Qt Company Ltd. and KDAB, under the GNU LGPL version 3. */",
  },
  nodePaths: [join(uiDir, "node_modules")],
  plugins: [generatedCode],
  logLevel: "warning",
});
await esbuild.build({
  entryPoints: [join(uiDir, "src/app.css")],
  outfile: join(distDir, "app.css"),
  bundle: true,
  target: "chrome100",
  logLevel: "warning",
});
copyFileSync(join(uiDir, "src/index.html"), join(distDir, "index.html"));
await esbuild.build({
  entryPoints: [join(uiDir, "src/speech/capture_worklet.ts")],
  outfile: join(distDir, "speech_capture_worklet.js"),
  bundle: true,
  format: "iife",
  target: "chrome100",
  minify: true,
  sourcemap: true,
  logLevel: "warning",
});
await esbuild.build({
  entryPoints: ["app_client", "app_protocol", "base64", "host_bridge", "protocol", "rejection"].map((name) => join(uiDir, `src/bridge/${name}.ts`)),
  outbase: join(uiDir, "src"),
  outdir: modulesDir,
  bundle: true,
  // One copy of each module the entry points share, so that CallRejected is one class for all.
  splitting: true,
  format: "esm",
  target: "es2022",
  nodePaths: [join(uiDir, "node_modules")],
  logLevel: "warning",
});
await esbuild.build({
  entryPoints: [resolve(uiDir, "../tests/e2e/host_channel.js")],
  outfile: join(modulesDir, "host_channel.js"),
  bundle: true,
  format: "iife",
  globalName: "ondrelTestClient",
  target: "chrome100",
  nodePaths: [join(uiDir, "node_modules")],
  logLevel: "warning",
});
// For tests: the resampler and chunker as ES modules for node, and the page's listening as a
// script for the page (`ondrelSpeech.startListening`), which tests inject after the channel client.
await esbuild.build({
  entryPoints: ["pcm_chunker", "pcm_resampler", "capture_protocol"].map((name) => join(uiDir, `src/speech/${name}.ts`)),
  outdir: join(modulesDir, "speech"),
  format: "esm",
  target: "es2022",
  logLevel: "warning",
});
await esbuild.build({
  entryPoints: [join(uiDir, "src/speech/listening.ts")],
  outfile: join(modulesDir, "speech_listening.js"),
  bundle: true,
  format: "iife",
  globalName: "ondrelSpeech",
  target: "chrome100",
  nodePaths: [join(uiDir, "node_modules")],
  plugins: [generatedCode],
  logLevel: "warning",
});
console.log(`page built in ${distDir}`);
