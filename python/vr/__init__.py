"""vr: runs AI coding agents over a git repository in small steps, on the vantorel module."""
