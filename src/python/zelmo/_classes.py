"""Python classes of the module's cells, arrays and callback record.

Each class keeps the proxy its ``new_`` function returned in ``this``, which
is what the wrappers accept, and registers itself with the module once.
"""
import py27_zelmo1270 as _raw


class _Block(object):
    _name = None

    def __init__(self, *args):
        this = getattr(_raw, "new_" + self._name)(*args)
        if this is None:
            raise MemoryError("cannot allocate a %s" % self._name)
        self.this = this

    def __del__(self):
        this = self.__dict__.get("this")
        if this is not None and this.own():
            getattr(_raw, "delete_" + self._name)(this)

    def cast(self):
        return getattr(_raw, self._name + "_cast")(self)

    @classmethod
    def frompointer(cls, ptr):
        return getattr(_raw, cls._name + "_frompointer")(ptr)

    def __repr__(self):
        return "<%s %r>" % (self._name, self.this)


class _Cell(_Block):
    def assign(self, value):
        getattr(_raw, self._name + "_assign")(self, value)

    def value(self):
        return getattr(_raw, self._name + "_value")(self)


class _Array(_Block):
    def __init__(self, n):
        _Block.__init__(self, n)
        self._len = n

    def __len__(self):
        return self._len

    def __getitem__(self, i):
        if i < 0:
            i += self._len
        return getattr(_raw, self._name + "___getitem__")(self, i)

    def __setitem__(self, i, v):
        if i < 0:
            i += self._len
        getattr(_raw, self._name + "___setitem__")(self, i, v)

    def tolist(self):
        return [self[i] for i in range(self._len)]


def _cell(name):
    cls = type(name, (_Cell,), {"_name": name})
    getattr(_raw, name + "_swigregister")(cls)
    return cls


def _array(name):
    cls = type(name, (_Array,), {"_name": name})
    getattr(_raw, name + "_swigregister")(cls)
    return cls


intPtr = _cell("intPtr")
zlmlongPtr = _cell("zlmlongPtr")
doublePtr = _cell("doublePtr")
ZLMLPptrPtr = _cell("ZLMLPptrPtr")
ZLMENVptrPtr = _cell("ZLMENVptrPtr")
ZLMCHANNELptrPtr = _cell("ZLMCHANNELptrPtr")
intArray = _array("intArray")
doubleArray = _array("doubleArray")
longArray = _array("longArray")


class cb_struct(object):
    """The context record of one callback call."""

    def __init__(self):
        self.this = _raw.new_cb_struct()

    def __del__(self):
        this = self.__dict__.get("this")
        if this is not None and this.own():
            _raw.delete_cb_struct(this)

    env = property(lambda self: _raw.cb_struct_env_get(self),
                   lambda self, v: _raw.cb_struct_env_set(self, v))
    cbdata = property(lambda self: _raw.cb_struct_cbdata_get(self),
                      lambda self, v: _raw.cb_struct_cbdata_set(self, v))
    wherefrom = property(lambda self: _raw.cb_struct_wherefrom_get(self),
                         lambda self, v: _raw.cb_struct_wherefrom_set(self, v))


_raw.cb_struct_swigregister(cb_struct)
