"""Builds the Python module through the project's CMake build.

The extension and the library are built by CMake in the folder the scripts
share (``build``, or ``$ZELMO_BUILD``), configured here in the scripts'
configuration when it does not exist yet, so ``pip install`` after
``scripts/example.sh`` only links what is missing. The wheel holds the
``zelmo`` package, the extension ``py27_zelmo1270`` beside it and
``libzelmo.so`` inside the package folder, where the extension's rpath
looks first.
"""
import os
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
MODULE = "py27_zelmo1270"


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.path.join(HERE, os.environ.get("ZELMO_BUILD", "build"))
        if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
            subprocess.check_call(["cmake", "-S", HERE, "-B", build, "-G", "Ninja",
                                   "-DCMAKE_BUILD_TYPE=Check", "-DZELMO_TESTS=OFF",
                                   "-DPython3_EXECUTABLE=" + sys.executable])
        jobs = os.environ.get("JOBS", str(os.cpu_count() or 1))
        subprocess.check_call(["cmake", "--build", build, "-j", jobs, "--target", MODULE])
        built = os.path.join(build, "python", MODULE + sysconfig.get_config_var("EXT_SUFFIX"))
        if not os.path.exists(built):
            raise RuntimeError("%s was configured for another Python than %s (no %s); "
                               "set ZELMO_BUILD to a fresh folder" % (build, sys.executable, built))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(built, target)
        if not self.inplace:
            # An editable install keeps using the build folder's library
            # through the build rpath; a wheel carries its own copy.
            package = os.path.join(os.path.dirname(target), "zelmo")
            os.makedirs(package, exist_ok=True)
            shutil.copy2(os.path.join(build, "libzelmo.so"), package)


setup(
    packages=["zelmo"],
    package_dir={"": "src/python"},
    ext_modules=[Extension(MODULE, sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
