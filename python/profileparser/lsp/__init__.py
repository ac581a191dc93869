"""The language server for profiles: `profileparser lsp` serves one editor over stdio.

Needs pygls and lsprotocol (`pip install 'profileparser[lsp]'`); the rest of the package
does not import this subpackage.
"""
