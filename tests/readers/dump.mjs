// Reads an Access file with the independent mdb-reader package and prints it as JSON on stdout:
// {"tables":[names], "data":{name:{"columns":[...],"rowCount":n,"rows":[[values...]]}}}
// Binary values become {"hex":"..."}, dates ISO-8601 strings in UTC (run with TZ=UTC).
// Usage: node dump.mjs FILE [TABLE...]
import { readFileSync } from "node:fs";
import MDBReader from "mdb-reader";

function encode(value) {
  if (value === null || value === undefined) return null;
  if (Buffer.isBuffer(value)) return { hex: value.toString("hex") };
  if (value instanceof Date) return isNaN(value.getTime()) ? { invalidDate: true } : value.toISOString();
  if (typeof value === "bigint") return value.toString();
  return value;
}

try {
  const [file, ...wanted] = process.argv.slice(2);
  const reader = new MDBReader(readFileSync(file));
  const tables = reader.getTableNames();
  const data = {};
  for (const name of wanted.length ? wanted : tables) {
    const table = reader.getTable(name);
    const columns = table.getColumns().map((c) => ({
      name: c.name, type: c.type, size: c.size, precision: c.precision ?? null, scale: c.scale ?? null,
      autoLong: c.autoLong ?? false,
    }));
    const names = columns.map((c) => c.name);
    const rows = table.getData().map((row) => names.map((n) => encode(row[n])));
    data[name] = { columns, rowCount: table.rowCount, rows };
  }
  process.stdout.write(JSON.stringify({ tables, data }));
} catch (error) {
  process.stdout.write(JSON.stringify({ error: String(error && error.stack || error) }));
  process.exit(1);
}
