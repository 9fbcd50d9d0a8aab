"""The desktop editor in the real window: it opens on Home, Settings reads the version from the
framework, and the launch-at-login switch writes and removes the autostart entry.

The program must embed the web application's build (make builds web/dist first); a program that
shows the window's test page instead fails. With TOLVEX_SCREENSHOT_DIR set, pictures of Home and Settings in both themes are written there."""

import os
import unittest

import tolvex_window as tw

SCREENSHOT_DIR = os.environ.get("TOLVEX_SCREENSHOT_DIR")

# Which page the window shows: the editor's root, or the test page's checks.
WHICH_PAGE = ("return document.querySelector('.desktop-shell') ? 'editor'"
              " : (window.pageChecks ? 'test page' : null)")


def text_of(page, selector):
    return page.run("const e = document.querySelector(arguments[0]); return e ? e.textContent : null", selector)


class EditorTest(unittest.TestCase):
    def test_home_then_settings_with_the_version_and_launch_at_login(self):
        with tw.Display() as display, tw.Home() as home:
            with tw.Tolvex(display, home, env={"TOLVEX_PORT": str(tw.free_port())}, automation=True) as app:
                page = app.page()
                shown = tw.wait_for(lambda: page.run(WHICH_PAGE), "the editor or the test page")
                self.assertEqual(shown, "editor", "tolvex embeds the window's test page, not web/dist")

                page.wait_for("document.querySelector('.desktop-content h1')?.textContent === 'Home'")
                if SCREENSHOT_DIR:
                    self._pictures(page, "home")

                page.click(".desktop-sidebar__entries li:last-child button")
                page.wait_for("document.querySelector('.desktop-content h1')?.textContent === 'Settings'")
                page.wait_for("[...document.querySelectorAll('.settings-fact')]"
                              ".some((e) => e.textContent === 'Current version: 1.0.9')")
                if SCREENSHOT_DIR:
                    self._pictures(page, "settings")

                entry = os.path.join(home.env["XDG_CONFIG_HOME"], "autostart", "tolvex.desktop")
                self.assertFalse(os.path.exists(entry))
                self.assertEqual(text_of(page, ".settings-switch__state"), "Disabled")
                page.click(".settings-switch__state")
                page.wait_for("document.querySelector('.settings-switch__state').textContent === 'Enabled'")
                self.assertTrue(page.run("return document.querySelector('.settings-switch__input').checked"))
                self.assertIn("Exec=", home.read(entry))
                page.click(".settings-switch__state")
                page.wait_for("document.querySelector('.settings-switch__state').textContent === 'Disabled'")
                self.assertFalse(os.path.exists(entry))
                self.assertNotIn("startup preference", text_of(page, ".alert-section") or "")

    def _pictures(self, page, view):
        """The view in the current theme, then in the other one, and back."""
        for _ in range(2):
            theme = page.run("return document.documentElement.dataset.theme")
            page.screenshot(os.path.join(SCREENSHOT_DIR, "window-%s-%s.png" % (view, theme)))
            page.click(".desktop-sidebar__theme")
            page.wait_for("document.documentElement.dataset.theme !== %r" % theme)


if __name__ == "__main__":
    unittest.main()
