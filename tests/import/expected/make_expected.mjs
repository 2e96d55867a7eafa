// Writes expected.json beside this script: every cell of the tables the
// import tests read, as a second reader of Access files (the npm package
// mdb-reader, independent of libmdb) sees them. Run once, by hand:
//   mkdir /tmp/r && cd /tmp/r && npm install mdb-reader@3.2.0
//   node <repo>/tests/import/expected/make_expected.mjs /tmp/r
// Dates are written as the UTC calendar time mdb-reader gives; long texts
// also by their SHA-256, so that a test can compare them whole.
import { createHash } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const modules = process.argv[2] ?? process.cwd();
const { default: MDBReader } = await import(
    pathToFileURL(join(modules, "node_modules/mdb-reader/lib/node/index.js")).href);

const wanted = {
    "jet3-test.mdb": ["Table1"],
    "jet4-test.mdb": ["Table1"],
    "jet4-numeric.mdb": ["test"],
    "jet4-with-password.mdb": ["Table1"],
    "ace-longtext.accdb": ["Table1"],
};

function cell(v) {
    if (v === null || v === undefined) return null;
    if (v instanceof Date) return v.toISOString().replace(/\.000Z$/, "");
    if (typeof v === "string" && v.length > 200)
        return { length: v.length, sha256: createHash("sha256").update(v, "utf8").digest("hex") };
    return v;
}

const out = {};
for (const [file, tables] of Object.entries(wanted)) {
    const reader = new MDBReader(readFileSync(join(here, "../data", file)),
                                 file.includes("password") ? { password: "password" } : {});
    out[file] = {};
    for (const name of tables) {
        const table = reader.getTable(name);
        const columns = table.getColumns().map((c) => ({ name: c.name, type: c.type }));
        const rows = table.getData().map((r) => Object.fromEntries(
            Object.entries(r).map(([k, v]) => [k, cell(v)])));
        out[file][name] = { rowCount: table.rowCount, columns, rows };
    }
}
writeFileSync(join(here, "expected.json"), JSON.stringify(out, null, 2) + "\n");
