import type { NextConfig } from 'next';

// Static export embedded into the desktop executable and served from the app's own scheme.
const nextConfig: NextConfig = {
  output: 'export',
  trailingSlash: true,
  images: { unoptimized: true },
  reactStrictMode: true,
  poweredByHeader: false,
};

export default nextConfig;
