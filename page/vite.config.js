import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

const vendorDir = fileURLToPath(new URL('./src/vendor/', import.meta.url)).replaceAll('\\', '/');

// Each CMake build folder builds into a folder of its own, so that builds side by side never clash.
const outDir = process.env.VELLUMAX_PAGE_OUT || 'dist';

// The executable embeds exactly seven files (see ../tools/check-dist.mjs): the page, its module
// and style sheet, the shell's page-side module, Monaco's script and style sheet, and its font.
export default defineConfig({
  base: './',
  // Monaco runs its services on the main thread: no worker files are emitted.
  worker: { format: 'es' },
  build: {
    outDir,
    emptyOutDir: true,
    target: 'es2022',
    sourcemap: false,
    // Every file must stay a file of its own; nothing is turned into a data: URL.
    assetsInlineLimit: 0,
    cssCodeSplit: true,
    chunkSizeWarningLimit: 8192,
    reportCompressedSize: false,
    rollupOptions: {
      output: {
        manualChunks(id) {
          const path = id.replaceAll('\\', '/');
          if (path.includes('/node_modules/monaco-editor/')) return 'monaco';
          if (path.startsWith(vendorDir)) return 'vendor';
          return undefined;
        },
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
      },
    },
  },
});
