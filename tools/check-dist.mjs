#!/usr/bin/env node
// Checks the page build: exactly seven files, and every reference between them names one of them.
// The executable embeds these files and nothing else, so a stray or missing file is a broken page.
//
// Usage: node tools/check-dist.mjs [dist folder]  (default: $VELLUMAX_PAGE_OUT, else ./dist)
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const HASH = '[A-Za-z0-9_-]{8}';
const EXPECTED = [
    ['index.html', /^index\.html$/],
    ['page module', new RegExp(`^assets/index-${HASH}\\.js$`)],
    ['page style sheet', new RegExp(`^assets/index-${HASH}\\.css$`)],
    ['shell module', new RegExp(`^assets/vendor-${HASH}\\.js$`)],
    ['Monaco module', new RegExp(`^assets/monaco-${HASH}\\.js$`)],
    ['Monaco style sheet', new RegExp(`^assets/monaco-${HASH}\\.css$`)],
    ['codicon font', new RegExp(`^assets/codicon-${HASH}\\.ttf$`)],
];

function listFiles(dir) {
    const out = [];
    for (const name of readdirSync(dir)) {
        const full = join(dir, name);
        if (statSync(full).isDirectory()) out.push(...listFiles(full));
        else out.push(full);
    }
    return out;
}

export function checkDist(dist) {
    const problems = [];
    const files = listFiles(dist).map((f) => relative(dist, f).replaceAll('\\', '/')).sort();
    const byRole = new Map();
    for (const file of files) {
        const match = EXPECTED.find(([, re]) => re.test(file));
        if (!match) {
            problems.push(`unexpected file: ${file}`);
            continue;
        }
        if (byRole.has(match[0])) problems.push(`two files for the ${match[0]}: ${byRole.get(match[0])}, ${file}`);
        byRole.set(match[0], file);
    }
    for (const [role] of EXPECTED) {
        if (!byRole.has(role)) problems.push(`missing: the ${role}`);
    }
    if (problems.length > 0) return { files, problems };

    const known = new Set(files);
    const read = (role) => readFileSync(join(dist, byRole.get(role)), 'utf8');
    const mustName = (where, ref, base, roles) => {
        const resolved = new URL(ref, `http://x/${base}`).pathname.slice(1);
        if (!known.has(resolved)) {
            problems.push(`${where} refers to ${ref}, which is not one of the files`);
        } else if (roles && !roles.some((r) => byRole.get(r) === resolved)) {
            problems.push(`${where} refers to ${ref}, expected the ${roles.join(' or ')}`);
        }
        return resolved;
    };
    const isLocal = (ref) => !/^(?:[a-z][a-z0-9+.-]*:|\/\/|#)/i.test(ref);

    // index.html: one module script, two module preloads, two style sheets, all relative.
    const html = read('index.html');
    const scripts = [...html.matchAll(/<script\b[^>]*\bsrc="([^"]+)"/g)].map((m) => m[1]);
    const preloads = [...html.matchAll(/<link\b[^>]*\brel="modulepreload"[^>]*\bhref="([^"]+)"/g)].map((m) => m[1]);
    const sheets = [...html.matchAll(/<link\b[^>]*\brel="stylesheet"[^>]*\bhref="([^"]+)"/g)].map((m) => m[1]);
    for (const ref of [...scripts, ...preloads, ...sheets]) {
        if (!ref.startsWith('./assets/')) problems.push(`index.html: reference ${ref} does not start with ./assets/`);
    }
    if (scripts.length !== 1) problems.push(`index.html: ${scripts.length} scripts, expected 1`);
    scripts.forEach((r) => mustName('index.html', r, '', ['page module']));
    const preloaded = new Set(preloads.map((r) => mustName('index.html', r, '', ['shell module', 'Monaco module'])));
    if (preloaded.size !== 2) problems.push(`index.html: ${preloads.length} module preloads, expected the shell and Monaco modules`);
    const linked = new Set(sheets.map((r) => mustName('index.html', r, '', ['page style sheet', 'Monaco style sheet'])));
    if (linked.size !== 2) problems.push(`index.html: ${sheets.length} style sheets, expected the page's and Monaco's`);

    // The page module imports the other two modules by relative name.
    const entry = byRole.get('page module');
    const module = read('page module');
    const imports = [...module.matchAll(/\bfrom\s*"(\.[^"]+)"|\bimport\s*"(\.[^"]+)"|\bimport\(\s*"(\.[^"]+)"\s*\)/g)].map(
        (m) => m[1] ?? m[2] ?? m[3],
    );
    const imported = new Set(imports.map((r) => mustName(entry, r, entry)));
    for (const role of ['shell module', 'Monaco module']) {
        if (!imported.has(byRole.get(role))) problems.push(`${entry} does not import the ${role}`);
    }
    for (const role of ['shell module', 'Monaco module']) {
        const file = byRole.get(role);
        const text = read(role);
        for (const m of text.matchAll(/\bfrom\s*"(\.[^"]+)"|\bimport\s*"(\.[^"]+)"/g)) mustName(file, m[1] ?? m[2], file);
    }
    if (/new\s+(?:Shared)?Worker\s*\(\s*new\s+URL/.test(module)) problems.push(`${entry} starts a web worker`);

    // Style sheets: every url() that is not a data: URL names a file; Monaco's names the font.
    let fontNamed = false;
    for (const role of ['page style sheet', 'Monaco style sheet']) {
        const file = byRole.get(role);
        for (const m of read(role).matchAll(/url\(\s*(?:"([^"]*)"|'([^']*)'|([^)\s]*))\s*\)/g)) {
            const ref = m[1] ?? m[2] ?? m[3];
            if (!isLocal(ref)) continue;
            if (mustName(file, ref, file) === byRole.get('codicon font')) fontNamed = true;
        }
    }
    if (!fontNamed) problems.push('no style sheet refers to the codicon font');
    return { files, problems };
}

if (process.argv[1] && import.meta.url === pathToFileURL(resolve(process.argv[1])).href) {
    const dist = process.argv[2] ?? (process.env.VELLUMAX_PAGE_OUT || 'dist');
    const { files, problems } = checkDist(dist);
    if (problems.length > 0) {
        console.error(`check-dist: ${dist} is not the expected page build:`);
        for (const p of problems) console.error(`  - ${p}`);
        console.error(`  files: ${files.join(', ') || '(none)'}`);
        process.exit(1);
    }
    console.log(`check-dist: ${files.length} files, every reference resolves`);
}
