// Put in front of probe_page.js by store_e2e.py: once the projects page that the test asked for
// has loaded, the page leaves it after the asked delay through one of its own links (a project's
// card when one is drawn, else the link home): activating the link as a script does, or going to
// its address as the page itself navigates. Writes what it did into sessionStorage for the test.
{
  const plan = JSON.parse(sessionStorage.getItem('zentu-e2e-leave') || 'null');
  if (plan && location.pathname === '/projects/') {
    sessionStorage.removeItem('zentu-e2e-leave');
    const loadedAt = performance.now();
    setTimeout(() => {
      const link = document.querySelector('a[href*="/editor/"]') || document.querySelector('a[href="/"]');
      const left = { token: plan.token, how: plan.how, loadedAt, leftAt: performance.now(), to: link ? link.getAttribute('href') : '/' };
      sessionStorage.setItem('zentu-e2e-left', JSON.stringify(left));
      if (link && plan.how === 'link') link.click();
      else location.assign(link ? link.href : '/');
    }, plan.ms);
  }
}
