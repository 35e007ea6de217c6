// An outline of the 9:16 short-video player interface (status bar, top tabs, side actions, caption and
// navigation areas) on a 1080 × 1920 view box, stretched over the scene.
const LINE = 'rgba(255,255,255,0.55)';
const ZONE = 'rgba(0,0,0,0.28)';

function SideAction({ y, children }: { y: number; children: React.ReactNode }) {
  return <g transform={`translate(985 ${y})`}>{children}</g>;
}

export function TikTokOverlay() {
  return (
    <svg viewBox="0 0 1080 1920" preserveAspectRatio="none" className="absolute inset-0 h-full w-full" data-guide-tiktok>
      <title>短视频界面参考线</title>
      {/* status bar */}
      <rect x="0" y="0" width="1080" height="90" fill={ZONE} />
      <text x="70" y="62" fontSize="40" fontWeight="600" fill={LINE} fontFamily="sans-serif">9:41</text>
      <rect x="860" y="34" width="40" height="26" rx="4" fill={LINE} />
      <rect x="920" y="32" width="90" height="30" rx="8" fill="none" stroke={LINE} strokeWidth="4" />
      <rect x="926" y="38" width="62" height="18" rx="4" fill={LINE} />
      {/* top tabs */}
      <text x="330" y="200" fontSize="42" fill={LINE} fontFamily="sans-serif">Following</text>
      <text x="600" y="200" fontSize="42" fontWeight="700" fill={LINE} fontFamily="sans-serif">For You</text>
      <rect x="640" y="222" width="90" height="6" rx="3" fill={LINE} />
      <circle cx="990" cy="185" r="28" fill="none" stroke={LINE} strokeWidth="6" />
      <line x1="1010" y1="205" x2="1035" y2="230" stroke={LINE} strokeWidth="6" />
      {/* side actions */}
      <rect x="900" y="880" width="170" height="900" fill={ZONE} />
      <SideAction y={960}>
        <circle r="58" fill="none" stroke={LINE} strokeWidth="6" />
        <circle cy="60" r="20" fill={LINE} />
      </SideAction>
      <SideAction y={1130}>
        <path d="M0 40 C -70 -10 -50 -60 -20 -60 C -8 -60 0 -50 0 -40 C 0 -50 8 -60 20 -60 C 50 -60 70 -10 0 40 Z" fill={LINE} />
      </SideAction>
      <SideAction y={1290}>
        <ellipse rx="50" ry="42" fill={LINE} />
        <path d="M -20 35 L -35 65 L 5 40 Z" fill={LINE} />
      </SideAction>
      <SideAction y={1440}>
        <path d="M -32 -45 H 32 V 50 L 0 25 L -32 50 Z" fill={LINE} />
      </SideAction>
      <SideAction y={1590}>
        <path d="M -45 30 C -40 -20 -5 -35 15 -35 V -60 L 55 -10 L 15 40 V 15 C -5 15 -30 15 -45 30 Z" fill={LINE} />
      </SideAction>
      <SideAction y={1730}>
        <circle r="44" fill="none" stroke={LINE} strokeWidth="14" />
        <circle r="12" fill={LINE} />
      </SideAction>
      {/* caption area */}
      <rect x="0" y="1520" width="880" height="260" fill={ZONE} />
      <text x="40" y="1590" fontSize="44" fontWeight="700" fill={LINE} fontFamily="sans-serif">@username</text>
      <rect x="40" y="1625" width="720" height="26" rx="13" fill={LINE} />
      <rect x="40" y="1670" width="540" height="26" rx="13" fill={LINE} />
      <rect x="40" y="1725" width="380" height="22" rx="11" fill={LINE} opacity="0.7" />
      {/* navigation bar */}
      <rect x="0" y="1790" width="1080" height="130" fill={ZONE} />
      <line x1="0" y1="1790" x2="1080" y2="1790" stroke={LINE} strokeWidth="3" />
      {[108, 324, 756, 972].map((x) => (
        <rect key={x} x={x - 30} y="1815" width="60" height="50" rx="10" fill="none" stroke={LINE} strokeWidth="6" />
      ))}
      <rect x="475" y="1812" width="130" height="62" rx="16" fill="none" stroke={LINE} strokeWidth="7" />
      <path d="M540 1826 V1860 M523 1843 H557" stroke={LINE} strokeWidth="7" />
    </svg>
  );
}
