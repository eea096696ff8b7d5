/// <reference types="vitest/config" />
import { defineConfig } from 'vite'
import react from '@vitejs/plugin-react'
import tailwindcss from '@tailwindcss/vite'
import type { HtmlTagDescriptor, Plugin } from 'vite'

// The page's first module is tiny and imports the rest (./boot) dynamically,
// so that it can ask the server for its state first. The page names that
// chunk, and whatever it imports, as module preloads: the browser fetches it
// alongside the first module instead of after it. Plain link tags, so the
// policy's script-src 'self' without inline scripts still holds.
function preloadBoot(): Plugin {
  return {
    name: 'mervane-preload-boot',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, ctx) {
        const bundle = ctx.bundle
        const entry = ctx.chunk
        if (!bundle || !entry) return
        const boot = entry.dynamicImports.find((f) => /(^|\/)boot-[^/]*\.js$/.test(f))
        if (!boot) throw new Error('the first module no longer imports ./boot')
        const files: string[] = []
        const visit = (file: string) => {
          if (file === entry.fileName || files.includes(file) || entry.imports.includes(file)) return
          files.push(file)
          const chunk = bundle[file]
          if (chunk?.type === 'chunk') chunk.imports.forEach(visit)
        }
        visit(boot)
        return files.map<HtmlTagDescriptor>((f) => ({
          tag: 'link',
          attrs: { rel: 'modulepreload', crossorigin: true, href: `/${f}` },
          injectTo: 'head',
        }))
      },
    },
  }
}

export default defineConfig({
  plugins: [react(), tailwindcss(), preloadBoot()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Inlined data: fonts or images would need a looser Content-Security-Policy.
    assetsInlineLimit: 0,
    // The libraries' chunk is large on purpose: it is served from memory by
    // the local server, and splitting it further buys nothing.
    chunkSizeWarningLimit: 2048,
    rolldownOptions: {
      output: {
        // Chunks shared by several pages are named after their first module
        // (an icon, a dialog), which says nothing about them.
        chunkFileNames: (chunk) =>
          chunk.isDynamicEntry || chunk.name === 'react' || chunk.name === 'rolldown-runtime'
            ? 'assets/[name]-[hash].js'
            : 'assets/shared-[hash].js',
        codeSplitting: {
          groups: [{ name: 'react', test: /[\\/]node_modules[\\/](react|react-dom|scheduler)[\\/]/ }],
        },
      },
    },
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['./src/test/setup.ts'],
    css: false,
    // A form test types and clicks through several screens; on a loaded
    // 2-core machine that takes seconds. The bound only stops a test that
    // hangs, so it is generous: a slow pass must not read as a failure.
    testTimeout: 60_000,
  },
})
