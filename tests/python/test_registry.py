"""The registry that binding modules of one interpreter share: the capsule
that reaches it, the module's type table in it, and a second binding module
(a copy of this one, loaded apart) that joins the ring and shares records."""
import ctypes
import importlib.machinery
import importlib.util
import os
import shutil
import tempfile
import unittest

import py27_zelmo1270 as raw

CAPSULE = b"swig_runtime_data4.type_pointer_capsule"


class Cast(ctypes.Structure):
    pass


class Type(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("str", ctypes.c_char_p), ("dcast", ctypes.c_void_p),
                ("cast", ctypes.POINTER(Cast)), ("clientdata", ctypes.c_void_p), ("owndata", ctypes.c_int)]


Cast._fields_ = [("type", ctypes.POINTER(Type)), ("converter", ctypes.c_void_p),
                 ("next", ctypes.POINTER(Cast)), ("prev", ctypes.POINTER(Cast))]


class Module(ctypes.Structure):
    pass


Module._fields_ = [("types", ctypes.POINTER(ctypes.POINTER(Type))), ("size", ctypes.c_size_t),
                   ("next", ctypes.POINTER(Module)), ("type_initial", ctypes.c_void_p),
                   ("cast_initial", ctypes.c_void_p), ("clientdata", ctypes.c_void_p)]


def registry_head():
    import swig_runtime_data4
    get = ctypes.pythonapi.PyCapsule_GetPointer
    get.restype = ctypes.c_void_p
    get.argtypes = [ctypes.py_object, ctypes.c_char_p]
    return Module.from_address(get(swig_runtime_data4.type_pointer_capsule, CAPSULE))


def records(module):
    """name -> (record address, display text, accepted source names)."""
    out = {}
    for i in range(module.size):
        t = module.types[i].contents
        sources, c = [], t.cast
        while c:
            src = c.contents.type.contents
            if src.name != t.name:
                sources.append(src.name.decode())
            c = c.contents.next
        out[t.name.decode()] = (ctypes.addressof(t), t.str, sorted(sources))
    return out


def ring(head):
    mods, m = [], head
    while True:
        mods.append(ctypes.addressof(m))
        m = m.next.contents
        if ctypes.addressof(m) == mods[0]:
            return mods


class TypeTable(unittest.TestCase):
    def test_table_in_registry(self):
        head = registry_head()
        self.assertEqual(head.size, 176)
        names = [head.types[i].contents.name for i in range(head.size)]
        self.assertEqual(names, sorted(names))
        recs = records(head)
        groups = {"function": [n for n, r in recs.items() if n.startswith("_p_f_") and r[1]],
                  "width": [n for n, r in recs.items() if n.startswith("_p_a_") and r[1]],
                  "companion": [n for n, r in recs.items() if r[1] is None]}
        self.assertEqual({k: len(v) for k, v in groups.items()}, {"function": 41, "width": 11, "companion": 92})
        cases = [("_p_int", ["_p_intArray", "_p_intPtr"]),
                 ("_p_double", ["_p_doubleArray", "_p_doublePtr"]),
                 ("_p_long_long", ["_p_longArray", "_p_zlmlongPtr"]),
                 ("_p_zlmlp", []),
                 ("_p_a_1_4__int__sizeof_ZLMINT___int",
                  ["_p_a_1_4__int__sizeof_ZLMINT___intArray", "_p_a_1_4__int__sizeof_ZLMINT___intPtr"]),
                 ("_p_f_p_struct_zlmiodevice__int",
                  ["_p_f_p_struct_zlmiodevice__intArray", "_p_f_p_struct_zlmiodevice__intPtr"])]
        for name, sources in cases:
            with self.subTest(name=name):
                self.assertEqual(recs[name][2], sources)
        self.assertEqual(recs["_p_a_1_4__int__sizeof_ZLMINT___int"][1],
                         b"int (*)[1+4-(int) sizeof(ZLMINT)]|ZLMINT_TEST2 *")
        # Every function record returning int, and every width test, has its pair.
        for n in groups["function"] + groups["width"]:
            if n.endswith("_int"):
                self.assertIn(n + "Ptr", recs)
                self.assertIn(n + "Array", recs)


class SecondModule(unittest.TestCase):
    def test_copy_joins_ring_and_shares_records(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        copy = os.path.join(tmp, os.path.basename(raw.__file__))
        shutil.copy(raw.__file__, copy)
        loader = importlib.machinery.ExtensionFileLoader("py27_zelmo1270", copy)
        spec = importlib.util.spec_from_file_location("py27_zelmo1270", copy, loader=loader)
        other = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(other)
        self.assertIsNot(other.ZLMXcreateprob, raw.ZLMXcreateprob)

        head = registry_head()
        mods = ring(head)
        self.assertEqual(len(mods), 2)
        mine, theirs = records(head), records(Module.from_address(mods[1]))
        # The later module uses the records of the first, same address.
        self.assertEqual(mine, theirs)

        status = raw.new_intPtr()
        env = raw.ZLMXopenZELMO(status)
        env_cell = raw.new_ZLMENVptrPtr()
        raw.ZLMENVptrPtr_assign(env_cell, env)
        self.addCleanup(raw.ZLMXcloseZELMO, env_cell)
        lp = other.ZLMXcreateprob(env, status, "shared")
        self.assertEqual(raw.intPtr_value(status), 0)
        # A cell of the copy takes an output of this module; its elements
        # stay with the module that knows the block's length.
        cell = other.new_intPtr()
        self.assertEqual(raw.ZLMXgetintparam(env, raw.ZLM_PARAM_THREADS, cell), 0)
        self.assertEqual(other.intPtr_value(cell), 0)
        with self.assertRaises(TypeError):
            raw.intPtr_value(cell)
        # A problem proxy made by the copy is taken by this module.
        self.assertEqual(raw.ZLMXgetnumcols(env, lp), 0)
        cell = other.new_ZLMLPptrPtr()
        other.ZLMLPptrPtr_assign(cell, lp)
        self.assertEqual(raw.ZLMXfreeprob(env, cell), 0)


if __name__ == "__main__":
    unittest.main()
