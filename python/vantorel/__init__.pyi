# Type information for the vantorel extension module. Its submodules are attributes of
# the module, not importable modules: use `vantorel.engine`, `vantorel.engine.git` and
# `vantorel.ops` after `import vantorel`.
from vantorel import engine as engine
from vantorel import ops as ops

__all__ = ["engine", "ops"]
