"""What qn raises and warns of: one base class, the module's doing apart from the caller's.

    QnError
     ├── PluginError          what the module did: an exception it let out, an event flood, ...
     │    ├── ModuleCrashed   an isolated module ended its process
     │    └── ModuleTimeout   an isolated module overran the time limit
     ├── LoadError            a file that is no plug-in this host can load
     ├── ClosedError          a closed instance or plug-in (also a ValueError)
     ├── ArgumentError        a value the call cannot take (also a ValueError)
     └── ArgumentTypeError    an argument of the wrong kind (also a TypeError)

    QnWarning (a UserWarning)
     └── DefaultTextWarning   a pin's default text that no host can read
"""


class QnError(Exception):
    """The base of every error qn raises."""


class PluginError(QnError):
    """The module did something a host cannot go on with: it queued events without end, let an
    exception out, refused to make an instance, ..."""


class ModuleCrashed(PluginError):
    """An isolated module ended its process: a crash, an abort or an exit. The plug-in and its
    instances raise it for every later call."""


class ModuleTimeout(PluginError):
    """An isolated module did not return from a call within the plug-in's time limit; its
    process was ended."""


class LoadError(QnError):
    """The file is no plug-in this host can load: missing, a folder, of another platform,
    damaged, without the ABI's entry points."""


class ClosedError(QnError, ValueError):
    """The instance or plug-in was closed; as for a closed file, nothing more can be done with
    it."""


class ArgumentError(QnError, ValueError):
    """A value the call cannot take: an unknown pin, a number out of range, arrays of
    different lengths, ..."""


class ArgumentTypeError(QnError, TypeError):
    """An argument of the wrong kind: text where a number belongs, an integer array, ..."""


class QnWarning(UserWarning):
    """The base of qn's warnings."""


class DefaultTextWarning(QnWarning):
    """An input's default text reads as no value of its pin (a stream input's "zero", an
    int32Value pin's "LP"): the instance gets what the warning names instead."""


# Tracebacks and reprs name them as qn offers them: qn.ArgumentError, not qn._errors.ArgumentError.
for _class in (QnError, PluginError, ModuleCrashed, ModuleTimeout, LoadError, ClosedError,
               ArgumentError, ArgumentTypeError, QnWarning, DefaultTextWarning):
    _class.__module__ = "qn"
del _class
