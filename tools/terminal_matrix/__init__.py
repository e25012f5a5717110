"""tools/terminal-matrix: the viewer shown in the set-ups users have, and
what a user sees there (see the script's own help)."""
