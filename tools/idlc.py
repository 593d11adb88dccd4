#!/usr/bin/env python3
"""IDL compiler: turns interface definitions in MIDL syntax into C++.

Outputs
  --header FILE    the interfaces as abstract classes in vtable order, the enumerations and the
                   IID/CLSID/LIBID constants
  --typeinfo FILE  the type-library description behind IDispatch (members, dispatch ids,
                   parameters, defaults, help strings) and one dispatch thunk per member of every
                   dual or oleautomation interface; only for a file that has a library block
  --symbol NAME    the name of the generated typelib::Library object (default: kTypeLib_<library>)

Errors are reported as "file:line: error: text" on stderr; the exit code is then 1.
"""

import argparse
import os
import re
import sys
import uuid as uuidlib

from toolutil import write_if_changed


class IdlError(Exception):
    def __init__(self, path, line, message):
        super().__init__(f"{path}:{line}: error: {message}")
        self.path = path
        self.line = line
        self.message = message


# ----------------------------------------------------------------------------------------------
# Lexer

class Token:
    __slots__ = ("kind", "value", "line")

    def __init__(self, kind, value, line):
        self.kind = kind  # 'id', 'num', 'str', 'op', 'eof'
        self.value = value
        self.line = line

    def __repr__(self):
        return f"Token({self.kind}, {self.value!r}, {self.line})"


_PUNCT2 = ("<<", ">>")
_PUNCT1 = set("[](){};,*=:-+|&<>~./^")


class Lexer:
    def __init__(self, path, text):
        self.path = path
        self.text = text
        self.pos = 0
        self.line = 1
        self.peeked = []

    def error(self, message, line=None):
        raise IdlError(self.path, self.line if line is None else line, message)

    def _skip(self):
        text = self.text
        n = len(text)
        while self.pos < n:
            c = text[self.pos]
            if c == "\n":
                self.line += 1
                self.pos += 1
            elif c in " \t\r\f\v":
                self.pos += 1
            elif text.startswith("//", self.pos):
                end = text.find("\n", self.pos)
                self.pos = n if end < 0 else end
            elif text.startswith("/*", self.pos):
                end = text.find("*/", self.pos + 2)
                if end < 0:
                    self.error("unterminated comment")
                self.line += text.count("\n", self.pos, end)
                self.pos = end + 2
            elif c == "#":
                # Only #pragma lines are tolerated (and ignored); there is no preprocessor.
                end = text.find("\n", self.pos)
                end = n if end < 0 else end
                directive = text[self.pos:end].strip()
                if not re.match(r"#\s*pragma\b", directive):
                    self.error(f"preprocessor directive not supported: {directive}")
                self.pos = end
            else:
                break

    def _scan(self):
        self._skip()
        text = self.text
        if self.pos >= len(text):
            return Token("eof", None, self.line)
        c = text[self.pos]
        line = self.line
        if c == "L" and text.startswith('L"', self.pos):
            self.pos += 1
            c = '"'
        if c == '"':
            return Token("str", self._string(), line)
        m = re.compile(r"[A-Za-z_][A-Za-z0-9_]*").match(text, self.pos)
        if m:
            self.pos = m.end()
            return Token("id", m.group(0), line)
        m = re.compile(r"0[xX][0-9A-Fa-f]+[uUlL]*|[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?[uUlLfF]*").match(text, self.pos)
        if m:
            self.pos = m.end()
            return Token("num", m.group(0), line)
        for p in _PUNCT2:
            if text.startswith(p, self.pos):
                self.pos += len(p)
                return Token("op", p, line)
        if c in _PUNCT1:
            self.pos += 1
            return Token("op", c, line)
        self.error(f"unexpected character {c!r}")

    def _string(self):
        text = self.text
        self.pos += 1
        out = []
        while True:
            if self.pos >= len(text):
                self.error("unterminated string")
            c = text[self.pos]
            if c == "\n":
                self.error("newline in string")
            if c == '"':
                self.pos += 1
                break
            if c == "\\":
                self.pos += 1
                if self.pos >= len(text):
                    self.error("unterminated string")
                e = text[self.pos]
                simple = {"n": "\n", "t": "\t", "r": "\r", "\\": "\\", '"': '"', "'": "'", "0": "\0"}
                if e in simple:
                    out.append(simple[e])
                    self.pos += 1
                elif e == "x":
                    m = re.compile(r"[0-9A-Fa-f]{1,4}").match(text, self.pos + 1)
                    if not m:
                        self.error("bad \\x escape in string")
                    out.append(chr(int(m.group(0), 16)))
                    self.pos = m.end()
                else:
                    self.error(f"unknown escape \\{e} in string")
                continue
            out.append(c)
            self.pos += 1
        return "".join(out)

    def raw_until_paren(self, stop=")"):
        """The raw text up to the next stop character (for uuid(...)), which is left unread."""
        if self.peeked:
            self.error("internal: raw read after peek")
        self._skip()
        end = self.text.find(stop, self.pos)
        if end < 0:
            self.error(f"missing '{stop}'")
        raw = self.text[self.pos:end]
        if "\n" in raw:
            self.error("uuid must stand on one line")
        self.pos = end
        raw = raw.strip()
        if len(raw) >= 2 and raw[0] == '"' and raw[-1] == '"':
            raw = raw[1:-1]
        return raw

    def peek(self, k=0):
        while len(self.peeked) <= k:
            self.peeked.append(self._scan())
        return self.peeked[k]

    def next(self):
        tok = self.peek()
        self.peeked.pop(0)
        return tok


# ----------------------------------------------------------------------------------------------
# Model

class Attr:
    def __init__(self, name, args, line):
        self.name = name
        self.args = args  # list of values (int, float, str, ('ident', name)) or raw uuid text
        self.line = line


class TypeRef:
    def __init__(self, name, pointers=0, const=False, elem=None, line=0):
        self.name = name          # normalized base name ('LONG', 'BSTR', 'IFoo', 'SAFEARRAY', ...)
        self.pointers = pointers
        self.const = const
        self.elem = elem          # SAFEARRAY element type
        self.line = line


class Param:
    def __init__(self, name, attrs, type_, line):
        self.name = name
        self.attrs = attrs
        self.type = type_
        self.line = line

    def has(self, attr):
        return attr in self.attrs


class Method:
    def __init__(self, name, attrs, ret, params, line):
        self.name = name
        self.attrs = attrs
        self.ret = ret
        self.params = params
        self.line = line
        self.memid = None
        self.vtable_index = None

    def has(self, attr):
        return attr in self.attrs

    @property
    def invkind(self):
        if "propget" in self.attrs:
            return 2
        if "propput" in self.attrs:
            return 4
        if "propputref" in self.attrs:
            return 8
        return 1

    @property
    def cpp_name(self):
        return {1: "", 2: "get_", 4: "put_", 8: "putref_"}[self.invkind] + self.name


class Interface:
    def __init__(self, name, attrs, base, methods, path, line, in_library):
        self.name = name
        self.attrs = attrs
        self.base = base
        self.methods = methods
        self.path = path
        self.line = line
        self.in_library = in_library
        self.uuid = None
        self.base_itf = None  # the Interface of the base, when defined in IDL

    def has(self, attr):
        return attr in self.attrs


class Enum:
    def __init__(self, name, tag, attrs, members, path, line):
        self.name = name
        self.tag = tag
        self.attrs = attrs
        self.members = members  # list of (name, value, attrs, line)
        self.path = path
        self.line = line
        self.uuid = None


class Coclass:
    def __init__(self, name, attrs, impls, path, line):
        self.name = name
        self.attrs = attrs
        self.impls = impls  # list of (attrs, interface name, line)
        self.path = path
        self.line = line
        self.uuid = None


class Library:
    def __init__(self, name, attrs, path, line):
        self.name = name
        self.attrs = attrs
        self.path = path
        self.line = line
        self.uuid = None
        self.version = (0, 0)


# Built-in types: IDL spelling -> (C++ type, VARTYPE name or None when not an automation type)
BUILTIN_TYPES = {
    "HRESULT": ("HRESULT", "VT_HRESULT"),
    "SCODE": ("SCODE", "VT_ERROR"),
    "LONG": ("LONG", "VT_I4"),
    "ULONG": ("ULONG", "VT_UI4"),
    "INT": ("INT", "VT_INT"),
    "UINT": ("UINT", "VT_UINT"),
    "SHORT": ("SHORT", "VT_I2"),
    "USHORT": ("USHORT", "VT_UI2"),
    "CHAR": ("CHAR", "VT_I1"),
    "BYTE": ("BYTE", "VT_UI1"),
    "LONGLONG": ("LONGLONG", "VT_I8"),
    "ULONGLONG": ("ULONGLONG", "VT_UI8"),
    "FLOAT": ("FLOAT", "VT_R4"),
    "DOUBLE": ("DOUBLE", "VT_R8"),
    "BSTR": ("BSTR", "VT_BSTR"),
    "VARIANT_BOOL": ("VARIANT_BOOL", "VT_BOOL"),
    "VARIANT": ("VARIANT", "VT_VARIANT"),
    "DATE": ("DATE", "VT_DATE"),
    "CY": ("CY", "VT_CY"),
    "DECIMAL": ("DECIMAL", "VT_DECIMAL"),
    "BOOL": ("BOOL", "VT_I4"),
    "LCID": ("LCID", "VT_UI4"),
    "OLECHAR": ("OLECHAR", None),
    "LPOLESTR": ("LPOLESTR", None),
    "LPCOLESTR": ("LPCOLESTR", None),
    "GUID": ("GUID", None),
    "IID": ("IID", None),
    "CLSID": ("CLSID", None),
    "REFGUID": ("REFGUID", None),
    "REFIID": ("REFIID", None),
    "REFCLSID": ("REFCLSID", None),
    "LONG_PTR": ("LONG_PTR", None),
    "ULONG_PTR": ("ULONG_PTR", None),
    "VOID": ("void", None),
    "SAFEARRAY": ("SAFEARRAY", None),
}
# Aliases of the built-in names.
TYPE_ALIASES = {
    "long": "LONG", "int": "INT", "short": "SHORT", "char": "CHAR", "small": "CHAR",
    "byte": "BYTE", "UCHAR": "BYTE", "float": "FLOAT", "double": "DOUBLE", "hyper": "LONGLONG",
    "__int64": "LONGLONG", "INT64": "LONGLONG", "UINT64": "ULONGLONG", "DWORD": "ULONG",
    "WORD": "USHORT", "boolean": "BYTE", "BOOLEAN": "BYTE", "CURRENCY": "CY", "void": "VOID",
    "wchar_t": "OLECHAR", "WCHAR": "OLECHAR", "LPWSTR": "LPOLESTR", "LPCWSTR": "LPCOLESTR",
    "INT_PTR": "LONG_PTR", "UINT_PTR": "ULONG_PTR", "DWORD_PTR": "ULONG_PTR",
}
UNSIGNED = {"LONG": "ULONG", "INT": "UINT", "SHORT": "USHORT", "CHAR": "BYTE", "LONGLONG": "ULONGLONG"}

# Interfaces declared by the platform headers (com/types.h): name -> (IID constant, dispatch?)
BUILTIN_INTERFACES = {
    "IUnknown": ("IID_IUnknown", False),
    "IDispatch": ("IID_IDispatch", True),
    "IEnumVARIANT": ("IID_IEnumVARIANT", False),
    "IClassFactory": ("IID_IClassFactory", False),
    "IStream": ("IID_IStream", False),
    "ISequentialStream": ("IID_ISequentialStream", False),
    "IErrorInfo": ("IID_IErrorInfo", False),
    "ISupportErrorInfo": ("IID_ISupportErrorInfo", False),
    "ITypeInfo": ("IID_ITypeInfo", False),
    "ITypeLib": ("IID_ITypeLib", False),
}
# Imports of the original platform's own IDL files: their content is in com/com.h.
STANDARD_IMPORTS = {"oaidl.idl", "ocidl.idl", "objidl.idl", "unknwn.idl", "wtypes.idl", "oleidl.idl"}

# custom(72AE4AA0-A25F-4EC9-8929-DA4CCF3008CF, 1) on a method whose [out, retval] VARIANT stays owned
# by the object (a view of its own data): the dispatch thunk hands IDispatch callers a copy, since
# they clear every result they get.
BORROWED_RESULT = uuidlib.UUID("72AE4AA0-A25F-4EC9-8929-DA4CCF3008CF")

NAMED_CONSTANTS = {
    "DISPID_UNKNOWN": -1, "DISPID_VALUE": 0, "DISPID_PROPERTYPUT": -3, "DISPID_NEWENUM": -4,
    "DISPID_EVALUATE": -5, "DISPID_CONSTRUCTOR": -6, "DISPID_DESTRUCTOR": -7, "DISPID_COLLECT": -8,
    "VARIANT_TRUE": -1, "VARIANT_FALSE": 0, "TRUE": 1, "FALSE": 0,
}

INTERFACE_ATTRS = {"uuid", "object", "dual", "oleautomation", "helpstring", "hidden", "nonextensible",
                   "pointer_default", "local", "restricted", "version", "helpcontext", "custom"}
METHOD_ATTRS = {"id", "propget", "propput", "propputref", "helpstring", "hidden", "restricted", "vararg",
                "helpcontext", "nonbrowsable", "defaultcollelem", "source", "bindable", "requestedit",
                "displaybind", "defaultbind", "uidefault", "replaceable", "immediatebind", "local",
                "call_as", "custom"}
PARAM_ATTRS = {"in", "out", "retval", "optional", "defaultvalue", "lcid", "iid_is", "size_is",
               "length_is", "string", "unique", "ref", "ptr", "custom"}
ENUM_ATTRS = {"uuid", "helpstring", "hidden", "v1_enum", "public", "restricted", "helpcontext", "custom"}
ENUM_MEMBER_ATTRS = {"helpstring", "hidden", "helpcontext", "custom"}
COCLASS_ATTRS = {"uuid", "helpstring", "noncreatable", "hidden", "appobject", "licensed", "control",
                 "aggregatable", "helpcontext", "version", "custom"}
IMPL_ATTRS = {"default", "source", "restricted", "defaultvtable"}
LIBRARY_ATTRS = {"uuid", "version", "helpstring", "lcid", "helpfile", "helpcontext", "hidden",
                 "restricted", "control", "custom"}


# ----------------------------------------------------------------------------------------------
# Parser

class Parser:
    def __init__(self, path, text, compiler, in_import=False):
        self.path = path
        self.lex = Lexer(path, text)
        self.c = compiler
        self.in_import = in_import

    def error(self, message, line=None):
        raise IdlError(self.path, self.lex.peek().line if line is None else line, message)

    def expect_op(self, op):
        tok = self.lex.next()
        if tok.kind != "op" or tok.value != op:
            self.error(f"expected '{op}' but found {self.describe(tok)}", tok.line)
        return tok

    def expect_id(self, what="identifier"):
        tok = self.lex.next()
        if tok.kind != "id":
            self.error(f"expected {what} but found {self.describe(tok)}", tok.line)
        return tok

    def expect_str(self):
        tok = self.lex.next()
        if tok.kind != "str":
            self.error(f"expected a string but found {self.describe(tok)}", tok.line)
        return tok

    @staticmethod
    def describe(tok):
        if tok.kind == "eof":
            return "end of file"
        if tok.kind == "str":
            return f'"{tok.value}"'
        return f"'{tok.value}'"

    def is_op(self, op, k=0):
        tok = self.lex.peek(k)
        return tok.kind == "op" and tok.value == op

    def is_id(self, name, k=0):
        tok = self.lex.peek(k)
        return tok.kind == "id" and tok.value == name

    def accept_op(self, op):
        if self.is_op(op):
            self.lex.next()
            return True
        return False

    # attributes ---------------------------------------------------------------------------
    def attributes(self, allowed, what):
        attrs = {}
        if not self.is_op("["):
            return attrs
        self.expect_op("[")
        if self.accept_op("]"):
            return attrs
        while True:
            tok = self.expect_id("an attribute")
            name = tok.value
            if name not in allowed:
                self.error(f"attribute '{name}' is not allowed on {what}", tok.line)
            if name in attrs and name != "custom":
                self.error(f"attribute '{name}' given twice", tok.line)
            args = []
            if self.is_op("("):
                self.expect_op("(")
                if name == "uuid":
                    args.append(self.lex.raw_until_paren())
                elif name == "custom":
                    guid = parse_guid(self.lex.raw_until_paren(","), self.path, tok.line)
                    self.expect_op(",")
                    value = self.expression()
                    if "custom" in attrs:
                        attrs["custom"].args.append((guid, value))
                        self.expect_op(")")
                        if self.accept_op("]"):
                            break
                        self.expect_op(",")
                        continue
                    args.append((guid, value))
                elif name in ("iid_is", "size_is", "length_is", "call_as"):
                    while not self.is_op(")"):
                        tok = self.lex.next()
                        if tok.kind == "eof":
                            self.error("missing ')'", tok.line)
                        args.append(tok.value)
                elif not self.is_op(")"):
                    while True:
                        args.append(self.expression())
                        if not self.accept_op(","):
                            break
                self.expect_op(")")
            attrs[name] = Attr(name, args, tok.line)
            if self.accept_op("]"):
                break
            self.expect_op(",")
        return attrs

    # expressions: integers, reals, strings and names of constants ----------------------
    def expression(self):
        return self.expr_or()

    def expr_or(self):
        v = self.expr_shift()
        while self.is_op("|"):
            line = self.lex.next().line
            w = self.expr_shift()
            v = self.int_op(v, w, line, lambda a, b: a | b)
        return v

    def expr_shift(self):
        v = self.expr_add()
        while self.is_op("<<") or self.is_op(">>"):
            tok = self.lex.next()
            w = self.expr_add()
            v = self.int_op(v, w, tok.line, (lambda a, b: a << b) if tok.value == "<<" else (lambda a, b: a >> b))
        return v

    def expr_add(self):
        v = self.expr_unary()
        while self.is_op("+") or (self.is_op("-")):
            tok = self.lex.next()
            w = self.expr_unary()
            v = self.int_op(v, w, tok.line, (lambda a, b: a + b) if tok.value == "+" else (lambda a, b: a - b))
        return v

    def int_op(self, a, b, line, fn):
        if not isinstance(a, int) or not isinstance(b, int):
            self.error("operator needs integer operands", line)
        return fn(a, b)

    def expr_unary(self):
        tok = self.lex.peek()
        if tok.kind == "op" and tok.value == "-":
            self.lex.next()
            v = self.expr_unary()
            if isinstance(v, (int, float)) and not isinstance(v, bool):
                return -v
            self.error("'-' needs a number", tok.line)
        if tok.kind == "op" and tok.value == "~":
            self.lex.next()
            v = self.expr_unary()
            if isinstance(v, int):
                return ~v
            self.error("'~' needs an integer", tok.line)
        if tok.kind == "op" and tok.value == "(":
            self.lex.next()
            v = self.expression()
            self.expect_op(")")
            return v
        tok = self.lex.next()
        if tok.kind == "num":
            text = tok.value.rstrip("uUlLfF") if not tok.value.lower().startswith("0x") else tok.value.rstrip("uUlL")
            try:
                if text.lower().startswith("0x"):
                    return int(text, 16)
                if re.fullmatch(r"[0-9]+", text):
                    return int(text, 10)
                return float(text)
            except ValueError:
                self.error(f"bad number {tok.value}", tok.line)
        if tok.kind == "str":
            return tok.value
        if tok.kind == "id":
            if tok.value in NAMED_CONSTANTS:
                return NAMED_CONSTANTS[tok.value]
            if tok.value in self.c.constants:
                return self.c.constants[tok.value]
            self.error(f"unknown constant '{tok.value}'", tok.line)
        self.error(f"expected a value but found {self.describe(tok)}", tok.line)

    # types -------------------------------------------------------------------------------
    def type_ref(self):
        line = self.lex.peek().line
        const = False
        if self.is_id("const"):
            self.lex.next()
            const = True
        if self.is_id("enum") or self.is_id("struct") or self.is_id("interface"):
            self.lex.next()
        if self.is_id("SAFEARRAY") and self.is_op("(", 1):
            self.lex.next()
            self.expect_op("(")
            elem = self.type_ref()
            self.expect_op(")")
            t = TypeRef("SAFEARRAY", 1, const, elem, line)
        else:
            if self.is_id("unsigned") or self.is_id("signed"):
                sign = self.lex.next().value
                base = "LONG"
                if self.lex.peek().kind == "id" and self.lex.peek().value in ("long", "int", "short", "char", "hyper", "__int64", "small"):
                    base = TYPE_ALIASES[self.lex.next().value]
                    if base == "LONG" and self.is_id("long"):
                        self.lex.next()
                        base = "LONGLONG"
                    if self.is_id("int") and base in ("LONG", "SHORT", "LONGLONG"):
                        self.lex.next()
                name = UNSIGNED[base] if sign == "unsigned" else base
            else:
                tok = self.expect_id("a type")
                name = TYPE_ALIASES.get(tok.value, tok.value)
                if name == "LONG" and self.is_id("long"):
                    self.lex.next()
                    name = "LONGLONG"
                if name in ("LONG", "SHORT", "LONGLONG") and self.is_id("int"):
                    self.lex.next()
            t = TypeRef(name, 0, const, None, line)
        if self.is_id("const"):
            self.lex.next()
            t.const = True
        while self.accept_op("*"):
            t.pointers += 1
            if self.is_id("const"):
                self.lex.next()
        return t

    # top level ---------------------------------------------------------------------------
    def parse_file(self):
        while self.lex.peek().kind != "eof":
            self.top_item(in_library=None)

    def top_item(self, in_library):
        tok = self.lex.peek()
        if tok.kind == "id" and tok.value == "import":
            if in_library:
                self.error("import inside a library block")
            self.lex.next()
            while True:
                name = self.expect_str()
                self.c.do_import(self.path, name.value, name.line)
                if not self.accept_op(","):
                    break
            self.expect_op(";")
            return
        if tok.kind == "id" and tok.value == "importlib":
            if not in_library:
                self.error("importlib outside a library block")
            self.lex.next()
            self.expect_op("(")
            self.expect_str()
            self.expect_op(")")
            self.expect_op(";")
            return
        if tok.kind == "id" and tok.value == "cpp_quote":
            self.lex.next()
            self.expect_op("(")
            s = self.expect_str()
            self.expect_op(")")
            self.accept_op(";")
            if not self.in_import:
                self.c.cpp_quotes.append(s.value)
                self.c.items.append(("cpp_quote", s.value))
            return
        if tok.kind == "id" and tok.value == "typedef":
            self.typedef(in_library)
            return
        if tok.kind == "id" and tok.value == "interface" and self.lex.peek(2).kind == "op" and self.lex.peek(2).value == ";":
            self.lex.next()
            name = self.expect_id("an interface name")
            self.expect_op(";")
            self.c.declare_forward(name.value, self.path, name.line, self.in_import)
            return
        line = tok.line
        allowed = INTERFACE_ATTRS | COCLASS_ATTRS | LIBRARY_ATTRS | ENUM_ATTRS
        attrs = self.attributes(allowed, "a declaration")
        kw = self.lex.peek()
        if kw.kind == "id" and kw.value == "interface":
            self.check_attrs(attrs, INTERFACE_ATTRS, "an interface")
            self.interface(attrs, in_library)
        elif kw.kind == "id" and kw.value == "coclass":
            self.check_attrs(attrs, COCLASS_ATTRS, "a coclass")
            self.coclass(attrs, in_library)
        elif kw.kind == "id" and kw.value == "library":
            self.check_attrs(attrs, LIBRARY_ATTRS, "a library")
            if in_library:
                self.error("library inside a library block", kw.line)
            self.library(attrs)
        elif kw.kind == "id" and kw.value == "typedef":
            self.error("attributes of a typedef go after the word typedef", kw.line)
        elif kw.kind == "id" and kw.value == "enum" and not attrs:
            self.enum_decl({}, in_library, typedef=False)
        else:
            self.error(f"expected a declaration but found {self.describe(kw)}", kw.line if kw.kind != "eof" else line)

    def check_attrs(self, attrs, allowed, what):
        for a in attrs.values():
            if a.name not in allowed:
                self.error(f"attribute '{a.name}' is not allowed on {what}", a.line)

    def typedef(self, in_library):
        self.lex.next()
        attrs = self.attributes(ENUM_ATTRS, "an enumeration")
        if not self.is_id("enum"):
            self.error("only enumerations can be declared with typedef")
        self.enum_decl(attrs, in_library, typedef=True)

    def enum_decl(self, attrs, in_library, typedef):
        kw = self.lex.next()
        tag = None
        if self.lex.peek().kind == "id":
            tag = self.lex.next().value
        self.expect_op("{")
        members = []
        next_value = 0
        while not self.is_op("}"):
            mattrs = self.attributes(ENUM_MEMBER_ATTRS, "an enumeration constant")
            name = self.expect_id("an enumeration constant")
            if self.accept_op("="):
                vline = self.lex.peek().line
                value = self.expression()
                if not isinstance(value, int):
                    self.error("an enumeration value must be an integer", vline)
            else:
                value = next_value
            if not -0x80000000 <= value <= 0xFFFFFFFF:
                self.error(f"value of {name.value} does not fit 32 bits", name.line)
            if value > 0x7FFFFFFF:
                value -= 0x100000000
            if name.value in self.c.constants or name.value in NAMED_CONSTANTS:
                self.error(f"constant '{name.value}' defined twice", name.line)
            self.c.constants[name.value] = value
            members.append((name.value, value, mattrs, name.line))
            next_value = value + 1
            if not self.accept_op(","):
                break
        self.expect_op("}")
        name = tag
        if typedef:
            nt = self.expect_id("the name of the enumeration")
            name = nt.value
        if name is None:
            self.error("an enumeration needs a name", kw.line)
        self.expect_op(";")
        e = Enum(name, tag, attrs, members, self.path, kw.line)
        self.c.add_type(e, self.in_import, in_library)

    def interface(self, attrs, in_library):
        kw = self.lex.next()
        name = self.expect_id("an interface name")
        base = None
        if self.accept_op(":"):
            base = self.expect_id("a base interface").value
        self.expect_op("{")
        methods = []
        while not self.is_op("}"):
            methods.append(self.method())
        self.expect_op("}")
        self.accept_op(";")
        itf = Interface(name.value, attrs, base, methods, self.path, name.line, in_library is not None)
        self.c.add_type(itf, self.in_import, in_library)

    def method(self):
        line = self.lex.peek().line
        attrs = self.attributes(METHOD_ATTRS, "a method")
        ret = self.type_ref()
        name = self.expect_id("a method name")
        self.expect_op("(")
        params = []
        if self.is_id("void") and self.is_op(")", 1):
            self.lex.next()
        elif not self.is_op(")"):
            while True:
                pline = self.lex.peek().line
                pattrs = self.attributes(PARAM_ATTRS, "a parameter")
                ptype = self.type_ref()
                pname = self.expect_id("a parameter name")
                if self.accept_op("["):
                    self.expect_op("]")
                    ptype.pointers += 1
                params.append(Param(pname.value, pattrs, ptype, pline))
                if not self.accept_op(","):
                    break
        self.expect_op(")")
        self.expect_op(";")
        return Method(name.value, attrs, ret, params, name.line)

    def coclass(self, attrs, in_library):
        kw = self.lex.next()
        name = self.expect_id("a coclass name")
        self.expect_op("{")
        impls = []
        while not self.is_op("}"):
            iattrs = self.attributes(IMPL_ATTRS, "an interface of a coclass")
            if not (self.is_id("interface") or self.is_id("dispinterface")):
                self.error("expected 'interface'")
            self.lex.next()
            iname = self.expect_id("an interface name")
            self.expect_op(";")
            impls.append((iattrs, iname.value, iname.line))
        self.expect_op("}")
        self.accept_op(";")
        self.c.add_type(Coclass(name.value, attrs, impls, self.path, name.line), self.in_import, in_library)

    def library(self, attrs):
        kw = self.lex.next()
        name = self.expect_id("a library name")
        lib = Library(name.value, attrs, self.path, name.line)
        if self.in_import:
            self.error("an imported file cannot hold a library", kw.line)
        if self.c.library is not None:
            self.error("only one library per file", kw.line)
        self.c.library = lib
        self.expect_op("{")
        while not self.is_op("}"):
            if self.lex.peek().kind == "eof":
                self.error("missing '}' at the end of the library")
            self.top_item(in_library=lib)
        self.expect_op("}")
        self.accept_op(";")


# ----------------------------------------------------------------------------------------------
# Compiler: symbol tables, checks and output

def parse_guid(text, path, line):
    t = text.strip().strip("{}")
    if not re.fullmatch(r"[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}", t):
        raise IdlError(path, line, f"malformed uuid '{text}'")
    return uuidlib.UUID(t)


def guid_initializer(u):
    b = u.bytes
    d1 = int.from_bytes(b[0:4], "big")
    d2 = int.from_bytes(b[4:6], "big")
    d3 = int.from_bytes(b[6:8], "big")
    d4 = ", ".join(f"0x{x:02X}" for x in b[8:16])
    return f"{{0x{d1:08X}, 0x{d2:04X}, 0x{d3:04X}, {{{d4}}}}}"


def cpp_wstring(s):
    out = ['u"']
    for ch in s:
        o = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif ch == "\r":
            out.append("\\r")
        elif 0x20 <= o < 0x7F:
            out.append(ch)
        elif o <= 0xFFFF:
            out.append(f"\\u{o:04X}")
        else:
            out.append(f"\\U{o:08X}")
    out.append('"')
    return "".join(out)


def cpp_wstring_or_null(s):
    return "nullptr" if s is None else cpp_wstring(s)


class Compiler:
    def __init__(self):
        self.items = []            # ('type', obj) / ('cpp_quote', text) of the main file, in order
        self.types = {}            # name -> Interface / Enum / Coclass (all files)
        self.forwards = {}         # interface name -> (path, line) of forward declarations
        self.constants = {}
        self.cpp_quotes = []
        self.imports = []          # header names to include
        self.library = None
        self.library_items = []
        self.parsed_files = set()
        self.main_path = None

    # parsing ---------------------------------------------------------------------------
    def parse_main(self, path):
        self.main_path = os.path.abspath(path)
        self.parse_path(path, in_import=False)

    def parse_path(self, path, in_import):
        apath = os.path.abspath(path)
        if apath in self.parsed_files:
            return
        self.parsed_files.add(apath)
        try:
            with open(path, encoding="utf-8") as f:
                text = f.read()
        except OSError as e:
            raise IdlError(path, 0, f"cannot read file: {e.strerror}")
        except UnicodeDecodeError:
            raise IdlError(path, 0, "file is not UTF-8")
        Parser(path, text, self, in_import).parse_file()

    def do_import(self, from_path, name, line):
        if name in STANDARD_IMPORTS:
            return
        target = os.path.join(os.path.dirname(from_path), name)
        if not os.path.exists(target):
            raise IdlError(from_path, line, f"imported file '{name}' not found")
        if from_path and os.path.abspath(from_path) == self.main_path:
            self.imports.append(os.path.splitext(os.path.basename(name))[0] + "_i.h")
        self.parse_path(target, in_import=True)

    def declare_forward(self, name, path, line, in_import):
        if name not in self.forwards and name not in self.types:
            self.forwards[name] = (path, line)
        if not in_import:
            self.items.append(("forward", name))

    def add_type(self, obj, in_import, in_library):
        if obj.name in self.types:
            prev = self.types[obj.name]
            raise IdlError(obj.path, obj.line, f"'{obj.name}' already defined at {prev.path}:{prev.line}")
        if obj.name in BUILTIN_INTERFACES or obj.name in BUILTIN_TYPES or obj.name in TYPE_ALIASES:
            raise IdlError(obj.path, obj.line, f"'{obj.name}' is a predefined name")
        obj.imported = in_import
        self.types[obj.name] = obj
        if not in_import:
            self.items.append(("type", obj))

    # checks ------------------------------------------------------------------------------
    def interface_known(self, name):
        return name in BUILTIN_INTERFACES or isinstance(self.types.get(name), Interface) or name in self.forwards

    def declared_only(self, t):
        """An interface that is declared (interface IFoo;) but not defined."""
        return t.name in self.forwards and t.name not in self.types

    def is_dispatch_interface(self, name):
        seen = set()
        while name and name not in seen:
            seen.add(name)
            if name in BUILTIN_INTERFACES:
                return BUILTIN_INTERFACES[name][1]
            itf = self.types.get(name)
            if not isinstance(itf, Interface):
                return False
            name = itf.base
        return False

    def check(self):
        defined_order = {}
        for idx, (kind, obj) in enumerate(self.all_items()):
            if kind == "type":
                defined_order[obj.name] = idx
        for obj in self.types.values():
            if isinstance(obj, Interface):
                self.check_interface(obj, defined_order)
            elif isinstance(obj, Enum):
                obj.uuid = self.opt_uuid(obj)
            elif isinstance(obj, Coclass):
                obj.uuid = self.req_uuid(obj, "a coclass")
                defaults = 0
                for iattrs, iname, line in obj.impls:
                    if not self.interface_known(iname):
                        raise IdlError(obj.path, line, f"unknown interface '{iname}'")
                    if "default" in iattrs and "source" not in iattrs:
                        defaults += 1
                if defaults > 1:
                    raise IdlError(obj.path, obj.line, f"coclass {obj.name} has more than one default interface")
        if self.library:
            lib = self.library
            lib.uuid = self.req_uuid(lib, "a library")
            if "version" in lib.attrs:
                v = lib.attrs["version"].args
                text = str(v[0]) if v else ""
                m = re.fullmatch(r"(\d+)(?:\.(\d+))?", text)
                if len(v) != 1 or not m:
                    raise IdlError(lib.path, lib.attrs["version"].line, "version must be major.minor")
                lib.version = (int(m.group(1)), int(m.group(2) or 0))
        uuids = {}
        for obj in list(self.types.values()) + ([self.library] if self.library else []):
            if obj.uuid is not None:
                if obj.uuid in uuids:
                    other = uuids[obj.uuid]
                    raise IdlError(obj.path, obj.line, f"uuid of {obj.name} is already used by {other.name}")
                uuids[obj.uuid] = obj

    def all_items(self):
        return self.items

    def req_uuid(self, obj, what):
        if "uuid" not in obj.attrs or not obj.attrs["uuid"].args:
            raise IdlError(obj.path, obj.line, f"{what} needs a uuid")
        a = obj.attrs["uuid"]
        return parse_guid(a.args[0], obj.path, a.line)

    def opt_uuid(self, obj):
        if "uuid" not in obj.attrs:
            return None
        return self.req_uuid(obj, "")

    def check_interface(self, itf, defined_order):
        itf.uuid = self.req_uuid(itf, "an interface")
        if itf.base is None:
            if itf.name != "IUnknown":
                raise IdlError(itf.path, itf.line, f"interface {itf.name} needs a base interface")
        elif itf.base in BUILTIN_INTERFACES:
            pass
        elif isinstance(self.types.get(itf.base), Interface):
            base = self.types[itf.base]
            if not base.imported and not itf.imported and defined_order.get(itf.base, -1) > defined_order.get(itf.name, -1):
                raise IdlError(itf.path, itf.line, f"base interface {itf.base} is defined after {itf.name}")
            itf.base_itf = base
        elif itf.base in self.forwards:
            raise IdlError(itf.path, itf.line, f"base interface {itf.base} is declared but not defined")
        else:
            raise IdlError(itf.path, itf.line, f"unknown base interface '{itf.base}'")
        dual = itf.has("dual")
        if dual and not self.is_dispatch_interface(itf.name):
            raise IdlError(itf.path, itf.line, f"dual interface {itf.name} must derive from IDispatch")
        seen = {}
        for m in itf.methods:
            self.check_method(itf, m)
            key = (m.name.lower(), m.invkind)
            if key in seen:
                raise IdlError(itf.path, m.line, f"method {m.cpp_name} defined twice in {itf.name}")
            seen[key] = m

    def check_type(self, t, path, line, allow_void=False):
        name = t.name
        if name == "SAFEARRAY":
            if t.elem is None:
                raise IdlError(path, line, "SAFEARRAY needs an element type: SAFEARRAY(type)")
            self.check_type(t.elem, path, line)
            return
        if name == "VOID":
            if t.pointers == 0 and not allow_void:
                raise IdlError(path, line, "void is not a parameter type")
            return
        if name in BUILTIN_TYPES or name in BUILTIN_INTERFACES:
            return
        if name in self.types or name in self.forwards:
            if isinstance(self.types.get(name), Coclass):
                raise IdlError(path, line, f"coclass {name} is not a type")
            if (isinstance(self.types.get(name), Interface) or name in self.forwards) and t.pointers == 0:
                raise IdlError(path, line, f"interface {name} can only be used through a pointer")
            return
        raise IdlError(path, line, f"unknown type '{name}'")

    def check_method(self, itf, m):
        path = itf.path
        self.check_type(m.ret, path, m.line, allow_void=True)
        for p in m.params:
            self.check_type(p.type, path, p.line)
        if m.has("id"):
            a = m.attrs["id"]
            if len(a.args) != 1 or not isinstance(a.args[0], int):
                raise IdlError(path, a.line, "id needs one integer")
            v = a.args[0]
            if not -0x80000000 <= v <= 0xFFFFFFFF:
                raise IdlError(path, a.line, "id does not fit 32 bits")
            m.memid = v - 0x100000000 if v > 0x7FFFFFFF else v
        kinds = [k for k in ("propget", "propput", "propputref") if m.has(k)]
        if len(kinds) > 1:
            raise IdlError(path, m.line, f"{m.name} cannot be both {kinds[0]} and {kinds[1]}")
        automation = itf.has("dual") or itf.has("oleautomation")
        if automation and m.ret.name != "HRESULT":
            raise IdlError(path, m.line, f"method {m.name} of an automation interface must return HRESULT")
        names = set()
        for i, p in enumerate(m.params):
            if p.name in names:
                raise IdlError(path, p.line, f"parameter '{p.name}' given twice")
            names.add(p.name)
            if not p.has("in") and not p.has("out"):
                p.attrs["in"] = Attr("in", [], p.line)
            if p.has("retval"):
                if not p.has("out"):
                    raise IdlError(path, p.line, "a retval parameter must be [out]")
                if i != len(m.params) - 1:
                    raise IdlError(path, p.line, "the retval parameter must be the last")
            if p.has("out") and p.type.pointers < 1:
                raise IdlError(path, p.line, f"out parameter '{p.name}' must be a pointer")
            if p.has("defaultvalue"):
                a = p.attrs["defaultvalue"]
                if len(a.args) != 1:
                    raise IdlError(path, a.line, "defaultvalue needs one value")
                if p.has("out"):
                    raise IdlError(path, a.line, "an out parameter cannot have a default value")
            if p.has("optional") or p.has("defaultvalue"):
                pass
            elif automation and any((q.has("optional") or q.has("defaultvalue")) for q in m.params[:i]) \
                    and not p.has("retval") and not p.has("lcid") and not (m.invkind in (4, 8) and i == len(m.params) - 1):
                raise IdlError(path, p.line, f"parameter '{p.name}' follows an optional parameter but is not optional")
            if p.has("optional") and not p.has("defaultvalue") and automation:
                base = self.value_type(p.type, byref_allowed=True)
                if base is None or base[0] != "VT_VARIANT":
                    raise IdlError(path, p.line, f"optional parameter '{p.name}' must be a VARIANT or have a defaultvalue")
        if self.borrowed_result(m):
            rv = m.params[-1] if m.params and m.params[-1].has("retval") else None
            if rv is None or rv.type.name != "VARIANT" or rv.type.pointers != 1:
                raise IdlError(path, m.line, f"{m.name}: a borrowed result must be an [out, retval] VARIANT*")
        if m.invkind in (4, 8):
            ins = [p for p in m.params if p.has("in") and not p.has("lcid")]
            if not ins:
                raise IdlError(path, m.line, f"property put {m.name} needs an in parameter")
            if any(p.has("retval") for p in m.params):
                raise IdlError(path, m.line, f"property put {m.name} cannot have a retval")
        if automation:
            for p in m.params:
                if self.value_type(p.type, byref_allowed=True) is None and not self.declared_only(p.type):
                    raise IdlError(path, p.line, f"parameter '{p.name}' of {itf.name}.{m.name} has a type that IDispatch cannot carry")

    # types for dispatch -------------------------------------------------------------------
    def value_levels(self, t):
        """How many of a type's pointers belong to its value (interfaces, SAFEARRAY, void*)."""
        if t.name == "SAFEARRAY":
            return 1
        if t.name in BUILTIN_INTERFACES or isinstance(self.types.get(t.name), Interface) or t.name in self.forwards:
            return 1
        if t.name == "VOID":
            return 1
        return 0

    def value_type(self, t, byref_allowed):
        """(vt name, byref, kind) of a parameter for IDispatch, or None when it cannot be carried.

        kind: 'scalar', 'enum', 'itf', 'array', 'ptr' (void*)."""
        levels = self.value_levels(t)
        extra = t.pointers - levels
        if extra < 0 or extra > (1 if byref_allowed else 0):
            return None
        byref = extra == 1
        name = t.name
        if name == "SAFEARRAY":
            ev = self.value_type(t.elem, byref_allowed=False)
            if ev is None or ev[2] not in ("scalar", "enum", "itf") or ev[0] in ("VT_HRESULT",):
                return None
            return (f"VT_ARRAY | {ev[0]}", byref, "array")
        if name == "VOID":
            return ("VT_I8", byref, "ptr") if t.pointers >= 1 else None
        if name in BUILTIN_INTERFACES or isinstance(self.types.get(name), Interface):
            if isinstance(self.types.get(name), Interface) or name in BUILTIN_INTERFACES:
                return ("VT_DISPATCH" if self.is_dispatch_interface(name) else "VT_UNKNOWN", byref, "itf")
        if name in self.forwards and name not in self.types:
            return None
        if isinstance(self.types.get(name), Enum):
            return ("VT_I4", byref, "enum")
        if name in BUILTIN_TYPES:
            vt = BUILTIN_TYPES[name][1]
            if vt is None or vt == "VT_HRESULT":
                return None
            return (vt, byref, "scalar")
        return None

    def cpp_type(self, t):
        if t.name == "SAFEARRAY":
            base = "SAFEARRAY"
        elif t.name in BUILTIN_TYPES:
            base = BUILTIN_TYPES[t.name][0]
        else:
            base = t.name
        s = ("const " if t.const else "") + base
        if t.pointers:
            s += "*" * t.pointers
        return s

    def cpp_value_type(self, t):
        """The C++ type of the value that a by-reference parameter points at."""
        levels = self.value_levels(t)
        u = TypeRef(t.name, levels, False, t.elem)
        return self.cpp_type(u)

    def idl_type_name(self, t):
        if t.name == "SAFEARRAY":
            return f"SAFEARRAY({self.idl_type_name(t.elem)})" + "*" * (t.pointers - 1)
        base = BUILTIN_TYPES[t.name][0] if t.name in BUILTIN_TYPES else t.name
        return base + "*" * t.pointers

    # member ids and vtable slots ----------------------------------------------------------
    def assign_ids(self):
        for itf in self.types.values():
            if isinstance(itf, Interface):
                self.layout(itf)

    def depth_and_slots(self, name):
        """(inheritance level, vtable slots) of an interface by name."""
        if name == "IUnknown":
            return 0, 3
        if name == "IDispatch":
            return 1, 7
        if name in BUILTIN_INTERFACES:
            return 1, {"IEnumVARIANT": 7, "IClassFactory": 5, "ISequentialStream": 5, "IStream": 14,
                       "IErrorInfo": 8, "ISupportErrorInfo": 4, "ITypeInfo": 22, "ITypeLib": 13}[name]
        itf = self.types[name]
        self.layout(itf)
        return itf.level, itf.slots

    def layout(self, itf):
        if getattr(itf, "slots", None) is not None:
            return
        if itf.base is None:
            level, slots = -1, 0
        else:
            level, slots = self.depth_and_slots(itf.base)
        itf.level = level + 1
        index = 0
        for m in itf.methods:
            m.vtable_index = slots + index
            if m.memid is None:
                m.memid = 0x60000000 + (itf.level << 16) + index
                if m.memid > 0x7FFFFFFF:
                    m.memid -= 0x100000000
            index += 1
        itf.slots = slots + len(itf.methods)

    # output: header ---------------------------------------------------------------------
    def main_types(self, cls):
        return [obj for kind, obj in self.items if kind == "type" and isinstance(obj, cls)]

    def header(self, src_name):
        out = []
        w = out.append
        w(f"// Generated by idlc.py from {src_name}. Do not edit.")
        w("#pragma once")
        w("")
        w('#include "com/com.h"')
        for inc in self.imports:
            w(f'#include "{inc}"')
        w("")
        # Every interface is declared first, so that declarations may refer to each other freely.
        names = []
        for kind, obj in self.items:
            if kind == "type" and isinstance(obj, Interface):
                names.append(obj.name)
            elif kind == "forward" and obj not in names and not (obj in self.types and self.types[obj].imported):
                names.append(obj)
        for n in names:
            w(f"QX_INTERFACE {n};")
        if names:
            w("")
        for kind, obj in self.items:
            if kind == "cpp_quote":
                w(obj)
        enums = self.main_types(Enum)
        for e in enums:
            help_ = self.helpstring(e)
            if help_:
                w(f"// {help_}")
            w(f"enum {e.name} : LONG {{")
            for mname, value, mattrs, _ in e.members:
                w(f"  {mname} = {value},")
            w("};")
            if e.tag and e.tag != e.name:
                w(f"using {e.tag} = {e.name};")
            w("")
        if self.library:
            w(f"inline constexpr GUID LIBID_{self.library.name} = {guid_initializer(self.library.uuid)};")
        for itf in self.main_types(Interface):
            w(f"inline constexpr IID IID_{itf.name} = {guid_initializer(itf.uuid)};")
        for e in enums:
            if e.uuid is not None:
                w(f"inline constexpr GUID GUID_{e.name} = {guid_initializer(e.uuid)};")
        for cc in self.main_types(Coclass):
            w(f"inline constexpr CLSID CLSID_{cc.name} = {guid_initializer(cc.uuid)};")
        w("")
        w("#pragma GCC diagnostic push")
        w('#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"')
        for itf in self.main_types(Interface):
            w("")
            help_ = self.helpstring(itf)
            if help_:
                w(f"// {help_}")
            w(f"QX_INTERFACE {itf.name} : public {itf.base} {{")
            for m in itf.methods:
                params = ", ".join(f"{self.cpp_type(p.type)} {p.name}" for p in m.params)
                ret = self.cpp_type(m.ret)
                if ret == "HRESULT":
                    w(f"  STDMETHOD({m.cpp_name})({params}) PURE;")
                else:
                    w(f"  STDMETHOD_({ret}, {m.cpp_name})({params}) PURE;")
            w("};")
            w(f"QX_DECLARE_IID({itf.name}, IID_{itf.name})")
        w("")
        w("#pragma GCC diagnostic pop")
        return "\n".join(out) + "\n"

    @staticmethod
    def helpstring(obj):
        a = obj.attrs.get("helpstring") if hasattr(obj, "attrs") else None
        if a and a.args and isinstance(a.args[0], str):
            return a.args[0]
        return None

    # output: type information -----------------------------------------------------------
    def typeinfo(self, src_name, header_name, symbol):
        lib = self.library
        out = []
        w = out.append
        w(f"// Generated by idlc.py from {src_name}: the type library {lib.name}. Do not edit.")
        w('#include "com/typeinfo.h"')
        w(f'#include "{header_name}"')
        w("")
        w("namespace {")
        w("")
        w("using namespace typelib;")
        w("")
        types = []  # C++ initializers of typelib::Type
        for kind, obj in self.items:
            if kind != "type":
                continue
            if isinstance(obj, Interface):
                types.append(self.emit_interface(obj, w))
            elif isinstance(obj, Enum):
                types.append(self.emit_enum(obj, w))
            elif isinstance(obj, Coclass):
                types.append(self.emit_coclass(obj, w))
        w(f"const Type kTypes[] = {{")
        for t in types:
            w(f"    {t},")
        w("};")
        w("")
        w("}  // namespace")
        w("")
        lcid = 0
        if "lcid" in lib.attrs and lib.attrs["lcid"].args:
            lcid = lib.attrs["lcid"].args[0]
        flags = []
        if "restricted" in lib.attrs:
            flags.append("LIBFLAG_FRESTRICTED")
        if "control" in lib.attrs:
            flags.append("LIBFLAG_FCONTROL")
        if "hidden" in lib.attrs:
            flags.append("LIBFLAG_FHIDDEN")
        flags_s = " | ".join(flags) if flags else "0"
        w(f"extern const typelib::Library {symbol};")
        w(f"const typelib::Library {symbol} = {{")
        w(f"    {cpp_wstring(lib.name)}, &LIBID_{lib.name}, {lib.version[0]}, {lib.version[1]}, {lcid},")
        w(f"    {cpp_wstring_or_null(self.helpstring(lib))}, static_cast<WORD>({flags_s}), kTypes,")
        w(f"    static_cast<UINT>(sizeof(kTypes) / sizeof(kTypes[0]))}};")
        return "\n".join(out) + "\n"

    def type_flags(self, obj, extra):
        flags = list(extra)
        if "hidden" in obj.attrs:
            flags.append("TYPEFLAG_FHIDDEN")
        if "restricted" in obj.attrs:
            flags.append("TYPEFLAG_FRESTRICTED")
        if "nonextensible" in obj.attrs:
            flags.append("TYPEFLAG_FNONEXTENSIBLE")
        return f"static_cast<WORD>({' | '.join(flags)})" if flags else "0"

    def emit_enum(self, e, w):
        ident = f"k{e.name}"
        w(f"const Const {ident}_consts[] = {{")
        for mname, value, mattrs, _ in e.members:
            h = mattrs.get("helpstring")
            hs = cpp_wstring(h.args[0]) if h and h.args else "nullptr"
            w(f"    {{{cpp_wstring(mname)}, {value}, {hs}}},")
        if not e.members:
            w("    {nullptr, 0, nullptr},")
        w("};")
        w("")
        guid = f"&GUID_{e.name}" if e.uuid is not None else "nullptr"
        return (f"{{TKIND_ENUM, {cpp_wstring(e.name)}, {guid}, {cpp_wstring_or_null(self.helpstring(e))}, "
                f"{self.type_flags(e, [])}, nullptr, nullptr, nullptr, 0, {ident}_consts, {len(e.members)}, nullptr, 0, 0}}")

    def emit_coclass(self, cc, w):
        ident = f"k{cc.name}"
        w(f"const Impl {ident}_impls[] = {{")
        for iattrs, iname, _ in cc.impls:
            fl = []
            if "default" in iattrs:
                fl.append("IMPLTYPEFLAG_FDEFAULT")
            if "source" in iattrs:
                fl.append("IMPLTYPEFLAG_FSOURCE")
            if "restricted" in iattrs:
                fl.append("IMPLTYPEFLAG_FRESTRICTED")
            if iname in BUILTIN_INTERFACES:
                iid = f"&{BUILTIN_INTERFACES[iname][0]}"
            elif isinstance(self.types.get(iname), Interface):
                iid = f"&IID_{iname}"
            else:
                iid = "nullptr"  # declared only; its identifier comes with its definition
            w(f"    {{{cpp_wstring(iname)}, {iid}, {' | '.join(fl) if fl else '0'}}},")
        if not cc.impls:
            w("    {nullptr, nullptr, 0},")
        w("};")
        w("")
        extra = [] if "noncreatable" in cc.attrs else ["TYPEFLAG_FCANCREATE"]
        if "appobject" in cc.attrs:
            extra.append("TYPEFLAG_FAPPOBJECT")
        if "control" in cc.attrs:
            extra.append("TYPEFLAG_FCONTROL")
        if "aggregatable" in cc.attrs:
            extra.append("TYPEFLAG_FAGGREGATABLE")
        if "licensed" in cc.attrs:
            extra.append("TYPEFLAG_FLICENSED")
        return (f"{{TKIND_COCLASS, {cpp_wstring(cc.name)}, &CLSID_{cc.name}, {cpp_wstring_or_null(self.helpstring(cc))}, "
                f"{self.type_flags(cc, extra)}, nullptr, nullptr, nullptr, 0, nullptr, 0, {ident}_impls, {len(cc.impls)}, 0}}")

    def default_initializer(self, p):
        if not p.has("defaultvalue"):
            return "{VT_EMPTY, 0, 0.0, nullptr}"
        v = p.attrs["defaultvalue"].args[0]
        if isinstance(v, str):
            return f"{{VT_BSTR, 0, 0.0, {cpp_wstring(v)}}}"
        if isinstance(v, float):
            return f"{{VT_R8, 0, {v!r}, nullptr}}"
        return f"{{VT_I4, {v}, 0.0, nullptr}}"

    def emit_interface(self, itf, w):
        ident = f"k{itf.name}"
        automation = itf.has("dual") or itf.has("oleautomation")
        func_inits = []
        for idx, m in enumerate(itf.methods):
            pname = f"{ident}_p{idx}"
            if m.params:
                w(f"const Param {pname}[] = {{")
                for p in m.params:
                    vt = self.value_type(p.type, byref_allowed=True)
                    if vt is None:
                        vt_s, byref, kind = "VT_VOID", p.type.pointers > 0, "none"
                    else:
                        vt_s, byref, kind = vt
                    fl = []
                    for a, f in (("in", "PARAMFLAG_FIN"), ("out", "PARAMFLAG_FOUT"), ("lcid", "PARAMFLAG_FLCID"),
                                 ("retval", "PARAMFLAG_FRETVAL"), ("optional", "PARAMFLAG_FOPT"),
                                 ("defaultvalue", "PARAMFLAG_FHASDEFAULT")):
                        if p.has(a):
                            fl.append(f)
                    iid = "nullptr"
                    if kind == "itf":
                        if p.type.name == "IUnknown":
                            iid = "nullptr"
                        elif p.type.name in BUILTIN_INTERFACES:
                            iid = f"&{BUILTIN_INTERFACES[p.type.name][0]}"
                        else:
                            iid = f"&IID_{p.type.name}"
                    w(f"    {{{cpp_wstring(p.name)}, static_cast<VARTYPE>({vt_s}), static_cast<USHORT>({' | '.join(fl) if fl else '0'}), "
                      f"{'true' if byref else 'false'}, {iid}, {cpp_wstring(self.idl_type_name(p.type))}, {self.default_initializer(p)}}},")
                w("};")
            thunk = "nullptr"
            # A member that takes an interface known only by its declaration is listed but not
            # invocable (DISP_E_MEMBERNOTFOUND) until that interface is defined.
            if automation and not any(self.declared_only(p.type) for p in m.params):
                thunk = f"{ident}_thunk{idx}"
                self.emit_thunk(itf, m, thunk, w)
            invkind = {1: "INVOKE_FUNC", 2: "INVOKE_PROPERTYGET", 4: "INVOKE_PROPERTYPUT", 8: "INVOKE_PROPERTYPUTREF"}[m.invkind]
            ff = []
            for a, f in (("restricted", "FUNCFLAG_FRESTRICTED"), ("source", "FUNCFLAG_FSOURCE"),
                         ("bindable", "FUNCFLAG_FBINDABLE"), ("requestedit", "FUNCFLAG_FREQUESTEDIT"),
                         ("displaybind", "FUNCFLAG_FDISPLAYBIND"), ("defaultbind", "FUNCFLAG_FDEFAULTBIND"),
                         ("hidden", "FUNCFLAG_FHIDDEN"), ("defaultcollelem", "FUNCFLAG_FDEFAULTCOLLELEM"),
                         ("uidefault", "FUNCFLAG_FUIDEFAULT"), ("nonbrowsable", "FUNCFLAG_FNONBROWSABLE"),
                         ("replaceable", "FUNCFLAG_FREPLACEABLE"), ("immediatebind", "FUNCFLAG_FIMMEDIATEBIND")):
                if m.has(a):
                    ff.append(f)
            ff_s = f"static_cast<USHORT>({' | '.join(ff)})" if ff else "0"
            memid = m.memid
            memid_s = f"static_cast<MEMBERID>({memid})" if memid >= 0 else f"static_cast<MEMBERID>({memid})"
            help_ = m.attrs.get("helpstring")
            hs = cpp_wstring(help_.args[0]) if help_ and help_.args else "nullptr"
            func_inits.append(f"{{{cpp_wstring(m.name)}, {memid_s}, {invkind}, {ff_s}, {m.vtable_index}, {hs}, "
                              f"{pname if m.params else 'nullptr'}, {len(m.params)}, {thunk}}}")
        w(f"const Func {ident}_funcs[] = {{")
        for f in func_inits:
            w(f"    {f},")
        if not func_inits:
            w("    {nullptr, 0, INVOKE_FUNC, 0, 0, nullptr, nullptr, 0, nullptr},")
        w("};")
        w("")
        if itf.has("dual"):
            kind = "TKIND_DISPATCH"
            extra = ["TYPEFLAG_FDUAL", "TYPEFLAG_FOLEAUTOMATION", "TYPEFLAG_FDISPATCHABLE"]
        else:
            kind = "TKIND_INTERFACE"
            extra = ["TYPEFLAG_FOLEAUTOMATION"] if itf.has("oleautomation") else []
            if self.is_dispatch_interface(itf.name):
                extra.append("TYPEFLAG_FDISPATCHABLE")
        base = itf.base
        if base in BUILTIN_INTERFACES:
            base_iid = f"&{BUILTIN_INTERFACES[base][0]}"
        else:
            base_iid = f"&IID_{base}"
        return (f"{{{kind}, {cpp_wstring(itf.name)}, &IID_{itf.name}, {cpp_wstring_or_null(self.helpstring(itf))}, "
                f"{self.type_flags(itf, extra)}, {base_iid}, {cpp_wstring(base)}, {ident}_funcs, {len(itf.methods)}, "
                f"nullptr, 0, nullptr, 0, {itf.slots}}}")

    def emit_thunk(self, itf, m, name, w):
        """One function that converts the DISPPARAMS arguments, calls the method and keeps its result."""
        w(f"// {itf.name}::{m.cpp_name}")
        w(f"HRESULT {name}(void* instance, Args& args, VARIANT* result) {{")
        call_args = []
        ret_p = None
        pre = []
        post = []
        for i, p in enumerate(m.params):
            vt, byref, kind = self.value_type(p.type, byref_allowed=True)
            if p.has("retval"):
                ret_p = p
                vtype = self.cpp_value_type(p.type)
                if kind == "scalar" and vt == "VT_VARIANT":
                    pre.append("  VARIANT ret;")
                    pre.append("  VariantInit(&ret);")
                else:
                    pre.append(f"  {vtype} ret{{}};")
                call_args.append("&ret")
                post.extend(self.store_result(p, vt, kind, self.borrowed_result(m)))
                continue
            pre.append(f"  ArgValue a{i};")
            pre.append(f"  if (HRESULT hr = args.Get({i}, a{i}); FAILED(hr)) return hr;")
            if byref:
                call_args.append(f"static_cast<{self.cpp_value_type(p.type)}*>(a{i}.ref)")
            else:
                call_args.append(self.value_expr(p, vt, kind, f"a{i}"))
        for line in pre:
            w(line)
        w(f"  args.callResult = static_cast<{itf.name}*>(instance)->{m.cpp_name}({', '.join(call_args)});")
        if ret_p is not None:
            w("  if (FAILED(args.callResult)) return S_OK;")
            for line in post:
                w(line)
        else:
            w("  (void)result;")
        w("  return S_OK;")
        w("}")
        w("")

    def value_expr(self, p, vt, kind, a):
        if kind == "enum":
            return f"static_cast<{p.type.name}>({a}.v.lVal)"
        if kind == "itf":
            if p.type.name == "IDispatch":
                return f"{a}.v.pdispVal"
            if p.type.name == "IUnknown":
                return f"{a}.v.punkVal"
            return f"reinterpret_cast<{p.type.name}*>({a}.v.punkVal)"
        if kind == "array":
            return f"{a}.v.parray"
        if kind == "ptr":
            return f"reinterpret_cast<void*>(static_cast<LONG_PTR>({a}.v.llVal))"
        field = {
            "VT_I4": "lVal", "VT_UI4": "ulVal", "VT_INT": "intVal", "VT_UINT": "uintVal", "VT_I2": "iVal",
            "VT_UI2": "uiVal", "VT_I1": "cVal", "VT_UI1": "bVal", "VT_I8": "llVal", "VT_UI8": "ullVal",
            "VT_R4": "fltVal", "VT_R8": "dblVal", "VT_BSTR": "bstrVal", "VT_BOOL": "boolVal", "VT_DATE": "date",
            "VT_CY": "cyVal", "VT_ERROR": "scode", "VT_DECIMAL": "decVal",
        }
        if vt == "VT_VARIANT":
            return f"{a}.v"
        expr = f"{a}.v.{field[vt]}"
        if p.type.name in ("BOOL", "LCID"):
            expr = f"static_cast<{BUILTIN_TYPES[p.type.name][0]}>({expr})"
        return expr

    @staticmethod
    def borrowed_result(m):
        a = m.attrs.get("custom")
        return bool(a) and any(g == BORROWED_RESULT and v for g, v in a.args)

    def store_result(self, p, vt, kind, borrowed=False):
        lines = []
        if kind == "scalar" and vt == "VT_VARIANT":
            if borrowed:
                lines.append("  if (result) args.callResult = VariantCopy(result, &ret);")
            else:
                lines.append("  if (result) *result = ret; else VariantClear(&ret);")
            return lines
        if kind == "itf":
            member = "pdispVal" if vt == "VT_DISPATCH" else "punkVal"
            lines.append(f"  if (result) {{ result->vt = {vt}; result->{member} = ret; }} else if (ret) ret->Release();")
            return lines
        if kind == "array":
            lines.append(f"  if (result) {{ result->vt = static_cast<VARTYPE>({vt}); result->parray = ret; }} else if (ret) SafeArrayDestroy(ret);")
            return lines
        if kind == "ptr":
            lines.append("  if (result) { result->vt = VT_I8; result->llVal = reinterpret_cast<LONG_PTR>(ret); }")
            return lines
        if kind == "enum":
            lines.append("  if (result) { result->vt = VT_I4; result->lVal = static_cast<LONG>(ret); }")
            return lines
        field = {
            "VT_I4": "lVal", "VT_UI4": "ulVal", "VT_INT": "intVal", "VT_UINT": "uintVal", "VT_I2": "iVal",
            "VT_UI2": "uiVal", "VT_I1": "cVal", "VT_UI1": "bVal", "VT_I8": "llVal", "VT_UI8": "ullVal",
            "VT_R4": "fltVal", "VT_R8": "dblVal", "VT_BOOL": "boolVal", "VT_DATE": "date",
            "VT_CY": "cyVal", "VT_ERROR": "scode",
        }
        if vt == "VT_BSTR":
            lines.append("  if (result) { result->vt = VT_BSTR; result->bstrVal = ret; } else SysFreeString(ret);")
        elif vt == "VT_DECIMAL":
            lines.append("  if (result) { result->decVal = ret; result->vt = VT_DECIMAL; }")
        else:
            lines.append(f"  if (result) {{ result->vt = {vt}; result->{field[vt]} = ret; }}")
        return lines


def main(argv):
    ap = argparse.ArgumentParser(description="Compiles interface definitions (MIDL syntax) into C++.")
    ap.add_argument("idl")
    ap.add_argument("--header", help="the C++ header to write")
    ap.add_argument("--typeinfo", help="the C++ source of the type information to write")
    ap.add_argument("--symbol", help="name of the generated typelib::Library object")
    ap.add_argument("--depfile", help="a make-style dependency file listing the files read")
    opts = ap.parse_args(argv)
    c = Compiler()
    try:
        c.parse_main(opts.idl)
        c.check()
        c.assign_ids()
        if opts.typeinfo and c.library is None:
            raise IdlError(opts.idl, 1, "type information asked for, but the file has no library block")
        # Check the dispatch types of every member before writing anything.
        src_name = os.path.basename(opts.idl)
        header_text = c.header(src_name)
        typeinfo_text = None
        if opts.typeinfo:
            symbol = opts.symbol or f"kTypeLib_{c.library.name}"
            typeinfo_text = c.typeinfo(src_name, os.path.basename(opts.header) if opts.header else
                                       os.path.splitext(src_name)[0] + "_i.h", symbol)
    except IdlError as e:
        print(str(e), file=sys.stderr)
        return 1
    if opts.header:
        write_if_changed(opts.header, header_text)
    if typeinfo_text is not None:
        write_if_changed(opts.typeinfo, typeinfo_text)
    if opts.depfile:
        target = opts.header or opts.typeinfo
        deps = " ".join(sorted(p.replace(" ", "\\ ") for p in c.parsed_files))
        write_if_changed(opts.depfile, f"{target}: {deps}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
