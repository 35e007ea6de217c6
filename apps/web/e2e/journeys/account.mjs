// Cloud account journeys against the cloud stand-in: signing in through the browser authorisation
// from the header's account button, the signed-in menu and signing out, and the dialog's failure
// texts (no shell, a failing cloud).
import assert from 'node:assert/strict';

/** The page plays the desktop shell: the cloud origin is the stand-in, and opening an address in the
 * system browser is done by fetching it (the stand-in's authorisation page completes the sign-in). */
async function asShell(page, standin) {
  await page.addInitScript((origin) => {
    window.__ZENTU_PAGE_ENV__ = Object.freeze({ NEXT_PUBLIC_ZENTU_DESKTOP_API_ORIGIN: origin });
    const invoke = async (cmd, args) => {
      if (cmd === 'open_external_url') {
        await fetch(args.url, { mode: 'no-cors' });
        return null;
      }
      throw `command ${cmd} is not available in this test`;
    };
    window.__ZENTU_SHELL__ = { core: Object.freeze({ invoke }) };
  }, standin.origin);
}

export default async function accountJourneys({ page, context, base, journey, standin }) {
  await page.setViewportSize({ width: 1280, height: 800 });

  await journey('outside the shell the browser sign-in says the desktop part is missing', async () => {
    await page.goto(`${base}/`);
    await page.getByRole('button', { name: '云端授权' }).click();
    await page.getByRole('dialog').getByText('授权登录墨维账号').waitFor();
    await page.getByRole('button', { name: '打开墨维商城账号授权' }).click();
    const alert = page.getByRole('dialog').getByRole('alert');
    await alert.waitFor();
    assert.match(await alert.textContent(), /^桌面授权组件未就绪：.*当前地址：http:\/\/127\.0\.0\.1/);
    assert.equal(await page.getByTestId('morvi-login-status').getByText('授权失败').count(), 1);
    await page.keyboard.press('Escape');
  });

  const shellPage = await context.newPage();
  await shellPage.setViewportSize({ width: 1280, height: 800 });
  await asShell(shellPage, standin);
  try {
    await journey('signing in through the browser changes the account button; signing out changes it back', async () => {
      await shellPage.goto(`${base}/`);
      await shellPage.getByRole('button', { name: '云端授权' }).click();
      await shellPage.getByRole('button', { name: '打开墨维商城账号授权' }).click();
      await shellPage.getByText('商城账号授权成功').waitFor();
      const signedIn = shellPage.getByRole('button', { name: '云端已授权' });
      await signedIn.waitFor();
      await signedIn.click();
      await shellPage.getByText('云端能力已启用').waitFor();
      assert.equal(await shellPage.getByText('账号：测试账号').count(), 1);
      await shellPage.getByRole('menuitem', { name: '退出云端授权' }).click();
      await shellPage.getByText('已退出墨维账号').waitFor();
      await shellPage.getByRole('button', { name: '云端授权' }).waitFor();
    });

    await journey('a failing cloud shows its error in the dialog and as a notice', async () => {
      standin.setSwitch('/api/morvi-account/browser-auth/start', 'fail');
      try {
        await shellPage.goto(`${base}/`);
        await shellPage.getByRole('button', { name: '云端授权' }).click();
        await shellPage.getByRole('button', { name: '打开墨维商城账号授权' }).click();
        const alert = shellPage.getByRole('dialog').getByRole('alert');
        await alert.waitFor();
        assert.equal(await alert.textContent(), '云端服务暂时不可用');
      } finally {
        standin.setSwitch('/api/morvi-account/browser-auth/start', 'ok');
      }
    });
  } finally {
    await shellPage.close();
  }
}
