"""The type stub of kavex._kavex against the module itself: the same names,
classes with the same members (properties as properties, methods as
methods), and a docstring on every public class, method and property."""
import ast
import enum
import pathlib
import types

import kavex
import kavex._kavex as ext
import kavex.sim

STUB = pathlib.Path(ext.__file__).with_name("_kavex.pyi")
PACKAGE = pathlib.Path(kavex.__file__).parent
# What every pybind11 class and exception has, not part of this API.
INHERITED = set(dir(object)) | {"__module__", "__dict__", "__weakref__", "__getstate__"}
MEMBER_DUNDERS = {"__init__", "__enter__", "__exit__", "__len__", "__iter__", "__bool__", "__getitem__",
                  "__setitem__", "__contains__"}


def stub_tree():
    return ast.parse(STUB.read_text())


def stub_names(tree):
    names = {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            names[node.name] = node
        elif isinstance(node, ast.FunctionDef):
            names[node.name] = node
        elif isinstance(node, ast.AnnAssign):
            names[node.target.id] = node
    return names


def stub_members(cls_node):
    """name -> 'property' or 'method' (an enum member or field -> 'value')."""
    out = {}
    for node in cls_node.body:
        if isinstance(node, ast.FunctionDef):
            decorators = {d.id if isinstance(d, ast.Name) else d.attr for d in node.decorator_list}
            if "property" in decorators:
                out[node.name] = "property"
            elif "setter" not in decorators:
                out.setdefault(node.name, "method")
        elif isinstance(node, (ast.Assign, ast.AnnAssign)):
            target = node.targets[0] if isinstance(node, ast.Assign) else node.target
            out[target.id] = "value"
    return out


def module_members(cls):
    out = {}
    for name, value in vars(cls).items():
        if name.startswith("_") and name not in MEMBER_DUNDERS:
            continue
        if name in INHERITED and name not in MEMBER_DUNDERS:
            continue
        if isinstance(value, types.WrapperDescriptorType):  # a slot, not a binding
            continue
        out[name] = "property" if isinstance(value, property) else "method"
    return out


def public(module):
    return {n: v for n, v in vars(module).items() if not n.startswith("_") or n == "__version__"}


def test_every_public_name_is_in_the_stub_and_nothing_else():
    names = stub_names(stub_tree())
    assert set(names) == set(public(ext))


def test_classes_and_their_members_match():
    names = stub_names(stub_tree())
    for name, obj in public(ext).items():
        node = names[name]
        if not isinstance(obj, type):
            assert isinstance(node, (ast.FunctionDef, ast.AnnAssign)), name
            continue
        assert isinstance(node, ast.ClassDef), name
        bases = [b.id for b in node.bases if isinstance(b, ast.Name)]
        if issubclass(obj, enum.Enum):
            assert [b.attr for b in node.bases] == ["IntEnum"], name
            assert {k: v for k, v in stub_members(node).items()} == {m.name: "value" for m in obj}, name
            for m in obj:
                values = [n.value.value for n in node.body if isinstance(n, ast.Assign) and n.targets[0].id == m.name]
                assert values == [m.value], (name, m.name)
            continue
        assert bases == [b.__name__ for b in obj.__bases__ if b.__name__ != "pybind11_object"], name
        if issubclass(obj, BaseException):
            continue
        assert stub_members(node) == module_members(obj), name


def test_every_class_method_and_property_has_a_docstring():
    for name, obj in public(ext).items():
        if isinstance(obj, type):
            assert (obj.__doc__ or "").strip(), name
            if issubclass(obj, (enum.Enum, BaseException)):
                continue
            for member, kind in module_members(obj).items():
                if member.startswith("__"):
                    continue
                doc = vars(obj)[member].__doc__ or ""
                # pybind11 puts the signatures first; a text must follow them.
                lines = [l for l in doc.splitlines() if l.strip() and not l.startswith(member + "(")]
                assert lines, f"{name}.{member}"
        elif callable(obj):
            assert len((obj.__doc__ or "").strip().splitlines()) > 1, name


def test_the_package_re_exports_and_is_typed():
    assert (PACKAGE / "py.typed").exists()
    for name in kavex.__all__:
        assert hasattr(kavex, name), name
    for name in kavex.sim.__all__:
        assert hasattr(kavex.sim, name), name
    exported = set(kavex.__all__) | {"sim_" + n for n in kavex.sim.__all__} | set(kavex.sim.__all__)
    missing = [n for n in public(ext) if n not in exported]
    assert missing == []
