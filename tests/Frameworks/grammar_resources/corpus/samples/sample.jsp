<%@ page contentType="text/html; charset=UTF-8" import="java.util.*" %>
<%@ taglib prefix="c" uri="http://java.sun.com/jsp/jstl/core" %>
<html>
<body>
<%-- A JSP comment --%>
<% for (int i = 0; i < 3; i++) { %>
  <p class="${user.name}">Row <%= i %></p>
<% } %>
<%! private int count = 0; %>
<c:if test="${not empty items}">
  <c:forEach var="item" items="${items}">${item.label}</c:forEach>
</c:if>
<jsp:include page="footer.jsp"/>
</body>
</html>
