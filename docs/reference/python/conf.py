"""Sphinx's settings for the HTML reference of the Python package kevu, made from its docstrings.
CMake runs sphinx-build with warnings as errors (-W), the package on PYTHONPATH and the version
in KEVU_VERSION."""
import os

project = "kevu"
copyright = "2026, the VBKEVU developers"
release = version = os.environ.get("KEVU_VERSION", "")
extensions = ["sphinx.ext.autodoc"]
autodoc_member_order = "bysource"
autodoc_typehints = "description"
html_theme = "alabaster"
html_show_sourcelink = False
html_copy_source = False
