// The page build checker must reject every way the seven embedded files can go wrong.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { checkDist } from '../check-dist.mjs';

const names = {
    js: 'index-Ab_d-123.js',
    css: 'index-Zz9yXw8v.css',
    vendor: 'vendor-C6vwsopS.js',
    monacoJs: 'monaco-COoV9dtx.js',
    monacoCss: 'monaco-BSnx0yuR.css',
    font: 'codicon-Hscy-R9e.ttf',
};

function goodFiles() {
    return {
        'index.html': `<!doctype html><html><head>
<script type="module" crossorigin src="./assets/${names.js}"></script>
<link rel="modulepreload" crossorigin href="./assets/${names.monacoJs}">
<link rel="modulepreload" crossorigin href="./assets/${names.vendor}">
<link rel="stylesheet" crossorigin href="./assets/${names.monacoCss}">
<link rel="stylesheet" crossorigin href="./assets/${names.css}">
</head><body></body></html>`,
        [`assets/${names.js}`]: `import{e as n}from"./${names.monacoJs}";import{s}from"./${names.vendor}";n(s);`,
        [`assets/${names.css}`]: 'body{margin:0;background:url(data:image/png;base64,AAAA)}',
        [`assets/${names.vendor}`]: 'export function s(){}',
        [`assets/${names.monacoJs}`]: 'export function e(){}',
        [`assets/${names.monacoCss}`]: `@font-face{font-family:codicon;src:url(./${names.font}) format("truetype")}`,
        [`assets/${names.font}`]: 'ttf',
    };
}

function withDist(files, fn) {
    const dir = mkdtempSync(join(tmpdir(), 'check-dist-'));
    try {
        for (const [rel, text] of Object.entries(files)) {
            if (text === undefined) continue;
            mkdirSync(join(dir, rel, '..'), { recursive: true });
            writeFileSync(join(dir, rel), text);
        }
        return fn(dir);
    } finally {
        rmSync(dir, { recursive: true, force: true });
    }
}

test('a complete build passes', () => {
    const { files, problems } = withDist(goodFiles(), checkDist);
    assert.deepEqual(problems, []);
    assert.equal(files.length, 7);
});

const broken = [
    {
        name: 'a missing file',
        change: (f) => { delete f[`assets/${names.vendor}`]; },
        expect: /missing: the shell module/,
    },
    {
        name: 'an eighth file (a runtime chunk)',
        change: (f) => { f['assets/rolldown-runtime-AbCd1234.js'] = ''; },
        expect: /unexpected file: assets\/rolldown-runtime/,
    },
    {
        name: 'a worker file',
        change: (f) => { f['assets/editor.worker-AbCd1234.js'] = ''; },
        expect: /unexpected file/,
    },
    {
        name: 'a hash of the wrong length',
        change: (f) => {
            f['assets/codicon-short.ttf'] = f[`assets/${names.font}`];
            delete f[`assets/${names.font}`];
        },
        expect: /unexpected file: assets\/codicon-short\.ttf/,
    },
    {
        name: 'two page modules',
        change: (f) => { f['assets/index-AAAAAAAA.js'] = ''; },
        expect: /two files for the page module/,
    },
    {
        name: 'index.html names a file that is not there',
        change: (f) => { f['index.html'] = f['index.html'].replace(names.css, 'index-XXXXXXXX.css'); },
        expect: /index\.html refers to \.\/assets\/index-XXXXXXXX\.css/,
    },
    {
        name: 'an absolute reference in index.html',
        change: (f) => { f['index.html'] = f['index.html'].replace(`./assets/${names.js}`, `/assets/${names.js}`); },
        expect: /does not start with \.\/assets\//,
    },
    {
        name: 'a module preload missing',
        change: (f) => { f['index.html'] = f['index.html'].replace(/<link rel="modulepreload"[^>]*vendor[^>]*>/, ''); },
        expect: /module preloads/,
    },
    {
        name: 'the page module does not import the shell module',
        change: (f) => { f[`assets/${names.js}`] = `import{e as n}from"./${names.monacoJs}";n();`; },
        expect: /does not import the shell module/,
    },
    {
        name: 'the page module imports a file that is not there',
        change: (f) => { f[`assets/${names.js}`] += 'import("./lazy-AbCd1234.js");'; },
        expect: /refers to \.\/lazy-AbCd1234\.js/,
    },
    {
        name: 'the font URL names another file',
        change: (f) => { f[`assets/${names.monacoCss}`] = f[`assets/${names.monacoCss}`].replace(names.font, 'codicon-00000000.ttf'); },
        expect: /refers to \.\/codicon-00000000\.ttf/,
    },
    {
        name: 'no style sheet names the font',
        change: (f) => { f[`assets/${names.monacoCss}`] = '.x{}'; },
        expect: /no style sheet refers to the codicon font/,
    },
];

for (const c of broken) {
    test(`rejects ${c.name}`, () => {
        const files = goodFiles();
        c.change(files);
        const { problems } = withDist(files, checkDist);
        assert.ok(problems.some((p) => c.expect.test(p)), `problems: ${JSON.stringify(problems)}`);
    });
}
