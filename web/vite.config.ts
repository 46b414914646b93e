import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vite';

// The page is served by the program through a custom scheme; a `crossorigin`
// attribute would turn module loads into CORS requests that the scheme may refuse.
function dropCrossorigin(): Plugin {
  return {
    name: 'drop-crossorigin',
    transformIndexHtml: (html) => html.replace(/\s+crossorigin(="[^"]*")?/g, ''),
  };
}

export default defineConfig({
  base: './',
  plugins: [dropCrossorigin()],
  build: {
    // Qt 6.4's web engine is Chromium 102.
    target: 'chrome102',
    cssTarget: 'chrome102',
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    // The main window's page and the updater's.
    rollupOptions: {
      input: {
        main: fileURLToPath(new URL('./index.html', import.meta.url)),
        updater: fileURLToPath(new URL('./updater.html', import.meta.url)),
      },
    },
  },
  test: {
    include: ['tests/unit/**/*.test.ts'],
    environment: 'node',
  },
});
