# The q7700 fixtures come from the plugin (pytest -p q7700.testing, or its entry
# point once installed); pytester runs pytest sessions inside tests.
pytest_plugins = ["pytester"]
